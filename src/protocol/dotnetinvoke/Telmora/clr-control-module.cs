// The helper assembly's entry: StartUp registers the five functions the
// program calls to create .NET objects and invoke their members. Each of
// them catches every exception (one escaping into the program's frames would
// end the process) and answers a negative code, keeping the message for
// GetLastErrorMessage on the calling thread.
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Telmora
{
    public static class CLRControlModule
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int LoadEntityFn(IntPtr s0, IntPtr s1, IntPtr s2, IntPtr s3, IntPtr s4, IntPtr s5, IntPtr s6,
                                  IntPtr objectId);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int LoadNameSpaceClassFn(IntPtr qualifiedName, int unused1, int unused2, IntPtr constructorArgs);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int ExecFunctionFn(int objectId, IntPtr member, IntPtr args, IntPtr typeCodes, int count,
                                    IntPtr results);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int ZelToNetDisposeFn(int objectId);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate IntPtr GetLastErrorMessageFn();

        // The program keeps only the function pointers: the delegates must
        // stay alive here for as long as the process runs.
        static LoadEntityFn loadEntity;
        static LoadNameSpaceClassFn loadNameSpaceClass;
        static ExecFunctionFn execFunction;
        static ZelToNetDisposeFn zelToNetDispose;
        static GetLastErrorMessageFn getLastErrorMessage;

        const string FieldGet = "brannixfld_get_";
        const string FieldSet = "brannixfld_set_";

        // The program calls LoadEntity and LoadNameSpaceClass back to back
        // under its own lock; these carry the first's outcome to the second.
        static readonly object creation = new object();
        static Assembly entityAssembly;
        static int entityId;

        static bool logging;

        [ThreadStatic] static string lastError;
        [ThreadStatic] static IntPtr lastErrorText;

        public static void StartUp(string arg)
        {
            logging = arg != null && arg.StartsWith(";log-", StringComparison.Ordinal);
            Log("StartUp " + arg);
            // Made once: a function pointer handed out earlier stays valid
            // when StartUp runs again.
            if (loadEntity == null)
            {
                loadEntity = LoadEntity;
                loadNameSpaceClass = LoadNameSpaceClass;
                execFunction = ExecFunction;
                zelToNetDispose = ZelToNetDispose;
                getLastErrorMessage = GetLastErrorMessage;
            }
            Register("LoadEntity", loadEntity);
            Register("LoadNameSpaceClass", loadNameSpaceClass);
            Register("ExecFunction", execFunction);
            Register("ZelToNetDispose", zelToNetDispose);
            Register("GetLastErrorMessage", getLastErrorMessage);
        }

        static void Register(string name, Delegate function)
        {
            if (NativeHost.NativeDlgtHandler(name, Marshal.GetFunctionPointerForDelegate(function)) != 0)
                Log("the program does not know the function " + name);
        }

        static void Log(string text)
        {
            if (logging) NativeHost.Log("Telmora: " + text);
        }

        static int Fail(int code, string message)
        {
            lastError = message;
            Log("failed (" + code + "): " + message);
            return code;
        }

        static int Fail(int code, Exception e)
        {
            while (e is TargetInvocationException && e.InnerException != null) e = e.InnerException;
            return Fail(code, e.GetType().FullName + ": " + e.Message);
        }

        static string ProgramFolder
        {
            get { return Path.GetDirectoryName(typeof(CLRControlModule).Assembly.Location); }
        }

        // A path (absolute, or relative to the program's folder; a client's
        // Windows form too) or an assembly's display name.
        static Assembly LoadAssembly(string name)
        {
            bool isPath = name.IndexOfAny(new[] { '/', '\\' }) >= 0 || (name.Length >= 2 && name[1] == ':') ||
                          name.EndsWith(".dll", StringComparison.OrdinalIgnoreCase) ||
                          name.EndsWith(".exe", StringComparison.OrdinalIgnoreCase);
            if (isPath)
            {
                string path = NativeHost.HostPath(name);
                if (path == null) throw new FileNotFoundException("the path " + name + " cannot be used here", name);
                path = Path.Combine(ProgramFolder, path);
                if (!File.Exists(path)) throw new FileNotFoundException("there is no assembly file " + path, path);
                return Assembly.LoadFrom(path);
            }
            string beside = Path.Combine(ProgramFolder, name + ".dll");
            if (File.Exists(beside)) return Assembly.LoadFrom(beside);
            try
            {
                return Assembly.Load(name);
            }
            catch (FileNotFoundException)
            {
#pragma warning disable 618
                Assembly partial = Assembly.LoadWithPartialName(name);
#pragma warning restore 618
                if (partial == null) throw;
                return partial;
            }
        }

        static int LoadEntity(IntPtr s0, IntPtr s1, IntPtr s2, IntPtr s3, IntPtr s4, IntPtr s5, IntPtr s6,
                              IntPtr objectId)
        {
            try
            {
                string name = Automation.ReadBstr(s0);
                Log("LoadEntity " + name + " [" + string.Join("|", Automation.ReadBstr(s1), Automation.ReadBstr(s2),
                    Automation.ReadBstr(s3), Automation.ReadBstr(s4), Automation.ReadBstr(s5), Automation.ReadBstr(s6)) + "]");
                if (name.Length == 0) return Fail(-1, "no assembly named");
                Assembly assembly = LoadAssembly(name);
                int id = ObjectTable.Reserve();
                lock (creation)
                {
                    entityAssembly = assembly;
                    entityId = id;
                }
                Marshal.WriteInt32(objectId, id);
                return 0;
            }
            catch (Exception e)
            {
                return Fail(-1, e);
            }
        }

        static int LoadNameSpaceClass(IntPtr qualifiedName, int unused1, int unused2, IntPtr constructorArgs)
        {
            try
            {
                string name = Automation.ReadBstr(qualifiedName);
                Assembly assembly;
                int id;
                lock (creation)
                {
                    assembly = entityAssembly;
                    id = entityId;
                }
                if (assembly == null) return Fail(-1, "no assembly was loaded");
                Type type = assembly.GetType(name, false, false);
                if (type == null) return Fail(-4, "type " + name + " not found in " + assembly.FullName);
                object[] args = Automation.ReadArray(Automation.Deref(constructorArgs));
                Log("LoadNameSpaceClass " + name + " with " + args.Length + " arguments");
                object instance;
                ConstructorInfo constructor = Binding.SelectConstructor(type, args);
                if (constructor != null)
                    instance = constructor.Invoke(Binding.ConvertAll(constructor.GetParameters(), args));
                else if (type.IsValueType && args.Length == 0)
                    instance = Activator.CreateInstance(type);
                else
                    return Fail(-1, "no public constructor of " + name + " takes these " + args.Length + " arguments");
                ObjectTable.Set(id, instance);
                return 0;
            }
            catch (Exception e)
            {
                return Fail(-1, e);
            }
        }

        static int ExecFunction(int objectId, IntPtr member, IntPtr args, IntPtr typeCodes, int count, IntPtr results)
        {
            try
            {
                string name = Automation.ReadBstr(member);
                Log("ExecFunction " + objectId + " " + name + " with " + count + " arguments");
                object target = ObjectTable.Get(objectId);
                IntPtr argArray = Automation.Deref(args);
                IntPtr resultArray = Automation.Deref(results);
                if (count < 0 || (count > 0 && count > Automation.ElementCount(argArray)))
                    return Fail(-1, "the argument array holds fewer than " + count + " arguments");
                if (Automation.ElementCount(resultArray) < count + 1)
                    return Fail(-1, "the result array holds fewer than " + (count + 1) + " elements");

                var codes = new int[count];
                var values = new object[count];
                for (int i = 0; i < count; ++i)
                {
                    codes[i] = Marshal.ReadInt32(typeCodes, 4 * i);
                    object value = Automation.ReadVariant(Automation.Element(argArray, i));
                    if ((codes[i] & ~Automation.VT_BYREF) == Automation.ObjectCode)
                        value = ObjectTable.Get(Convert.ToInt32(value));
                    values[i] = value;
                }

                Type type = target.GetType();
                object returned;
                bool hasReturn;
                if (name.StartsWith(FieldGet, StringComparison.Ordinal))
                {
                    FieldInfo field = Binding.Field(type, name.Substring(FieldGet.Length));
                    if (field == null) return Fail(-2, type.FullName + " has no public field " + name.Substring(FieldGet.Length));
                    returned = field.GetValue(field.IsStatic ? null : target);
                    hasReturn = true;
                }
                else if (name.StartsWith(FieldSet, StringComparison.Ordinal))
                {
                    FieldInfo field = Binding.Field(type, name.Substring(FieldSet.Length));
                    if (field == null) return Fail(-2, type.FullName + " has no public field " + name.Substring(FieldSet.Length));
                    if (count < 1) return Fail(-1, "no value to set the field " + field.Name + " to");
                    if (field.IsInitOnly || field.IsLiteral) return Fail(-1, "the field " + field.Name + " is read-only");
                    field.SetValue(field.IsStatic ? null : target, Binding.ConvertTo(values[0], field.FieldType));
                    returned = null;
                    hasReturn = false;
                }
                else
                {
                    MethodInfo method = Binding.SelectMethod(type, name, values, codes);
                    if (method == null)
                        return Fail(-2, type.FullName + " has no public member " + name + " taking these " + count + " arguments");
                    object[] callArgs = Binding.ConvertAll(method.GetParameters(), values);
                    returned = method.Invoke(method.IsStatic ? null : target, callArgs);
                    hasReturn = method.ReturnType != typeof(void);
                    // By-reference arguments: the new values (or the old ones
                    // when the parameter was by value) go back.
                    for (int i = 0; i < count; ++i)
                        if ((codes[i] & Automation.VT_BYREF) != 0 && Automation.IsPlainValue(callArgs[i]))
                            Automation.WriteVariant(Automation.Element(resultArray, i), callArgs[i]);
                }

                if (!hasReturn) return 0;
                IntPtr returnSlot = Automation.Element(resultArray, count);
                if (Automation.IsPlainValue(returned))
                {
                    Automation.WriteVariant(returnSlot, returned);
                    return 0;
                }
                Automation.WriteObjectId(returnSlot, ObjectTable.Add(returned));
                return 1;
            }
            catch (Exception e)
            {
                return Fail(-1, e);
            }
        }

        static int ZelToNetDispose(int objectId)
        {
            try
            {
                object value = ObjectTable.Get(objectId);
                ObjectTable.Remove(objectId);
                var disposable = value as IDisposable;
                if (disposable != null) disposable.Dispose();
                return 0;
            }
            catch (Exception e)
            {
                return Fail(-1, e);
            }
        }

        // The text stays valid until the next call on the same thread.
        static IntPtr GetLastErrorMessage()
        {
            try
            {
                if (lastErrorText != IntPtr.Zero) Marshal.FreeHGlobal(lastErrorText);
                lastErrorText = Marshal.StringToHGlobalAnsi(lastError ?? "");
                return lastErrorText;
            }
            catch (Exception)
            {
                lastErrorText = IntPtr.Zero;
                return IntPtr.Zero;
            }
        }
    }
}
