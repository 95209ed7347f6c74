// Chooses the constructor or method a call means (by name, number of
// arguments and the arguments' types) and converts the arguments to the
// parameter types, always with the invariant culture.
using System;
using System.Globalization;
using System.Reflection;

namespace Telmora
{
    static class Binding
    {
        const BindingFlags Members = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static |
                                     BindingFlags.FlattenHierarchy;

        internal static ConstructorInfo SelectConstructor(Type type, object[] args)
        {
            return (ConstructorInfo)Best(type.GetConstructors(), args, null);
        }

        internal static MethodInfo SelectMethod(Type type, string name, object[] args, int[] codes)
        {
            var candidates = Array.FindAll(type.GetMethods(Members),
                                           m => m.Name == name && !m.ContainsGenericParameters);
            return (MethodInfo)Best(candidates, args, codes);
        }

        internal static FieldInfo Field(Type type, string name)
        {
            return type.GetField(name, Members);
        }

        // The candidate with the right arity whose parameters fit the
        // arguments best; the first declared wins a tie.
        static MethodBase Best(MethodBase[] candidates, object[] args, int[] codes)
        {
            MethodBase best = null;
            int bestScore = -1;
            foreach (MethodBase candidate in candidates)
            {
                ParameterInfo[] parameters = candidate.GetParameters();
                if (parameters.Length != args.Length) continue;
                int score = 0;
                for (int i = 0; i < parameters.Length && score >= 0; ++i)
                {
                    int fit = Fit(parameters[i].ParameterType, args[i], codes == null ? -1 : codes[i]);
                    score = fit < 0 ? -1 : score + fit;
                }
                if (score > bestScore)
                {
                    best = candidate;
                    bestScore = score;
                }
            }
            return best;
        }

        // How well an argument fits a parameter: -1 not at all, higher better.
        static int Fit(Type parameter, object value, int code)
        {
            int score = 0;
            bool byRef = parameter.IsByRef;
            if (byRef) parameter = parameter.GetElementType();
            if (code >= 0 && byRef == ((code & Automation.VT_BYREF) != 0)) score += 1;
            if (value == null) return score;
            Type type = value.GetType();
            if (parameter == type) return score + 8;
            if (parameter == typeof(object)) return score + 4;
            if (parameter.IsAssignableFrom(type)) return score + 6;
            Type target = Nullable.GetUnderlyingType(parameter) ?? parameter;
            if (target == type) return score + 7;
            if (IsNumeric(type) && IsNumeric(target)) return score + 4;
            if (type == typeof(string) || target == typeof(string)) return IsScalar(target) && IsScalar(type) ? score + 2 : -1;
            if (IsScalar(type) && IsScalar(target)) return score + 2;
            return -1;
        }

        static bool IsNumeric(Type type)
        {
            switch (Type.GetTypeCode(type))
            {
                case TypeCode.SByte: case TypeCode.Byte: case TypeCode.Int16: case TypeCode.UInt16:
                case TypeCode.Int32: case TypeCode.UInt32: case TypeCode.Int64: case TypeCode.UInt64:
                case TypeCode.Single: case TypeCode.Double: case TypeCode.Decimal:
                    return !type.IsEnum;
                default:
                    return false;
            }
        }

        // Values a COBOL item can stand for.
        static bool IsScalar(Type type)
        {
            return type == typeof(string) || type == typeof(bool) || type == typeof(char) || type == typeof(DateTime) ||
                   type.IsEnum || IsNumeric(type);
        }

        internal static object[] ConvertAll(ParameterInfo[] parameters, object[] args)
        {
            var converted = new object[args.Length];
            for (int i = 0; i < args.Length; ++i) converted[i] = ConvertTo(args[i], parameters[i].ParameterType);
            return converted;
        }

        internal static object ConvertTo(object value, Type type)
        {
            if (type.IsByRef) type = type.GetElementType();
            if (type == typeof(object)) return value;
            if (value == null) return type.IsValueType ? Activator.CreateInstance(type) : null;
            if (type.IsInstanceOfType(value)) return value;
            Type target = Nullable.GetUnderlyingType(type) ?? type;
            if (target.IsEnum)
            {
                if (value is string) return Enum.Parse(target, (string)value, true);
                return Enum.ToObject(target, Convert.ChangeType(value, Enum.GetUnderlyingType(target), CultureInfo.InvariantCulture));
            }
            if (value is string && target != typeof(string))
            {
                string text = ((string)value).Trim();
                if (target == typeof(bool)) return ParseBool(text);
                return Convert.ChangeType(text, target, CultureInfo.InvariantCulture);
            }
            return Convert.ChangeType(value, target, CultureInfo.InvariantCulture);
        }

        // "true"/"false" as .NET writes them, or a number (non-zero is true).
        static bool ParseBool(string text)
        {
            bool flag;
            if (bool.TryParse(text, out flag)) return flag;
            return double.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture) != 0;
        }
    }
}
