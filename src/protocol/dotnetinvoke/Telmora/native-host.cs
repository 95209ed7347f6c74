// What the hosting program gives the assembly: internal calls registered by
// the program before StartUp runs (see clr-host.cpp).
using System;
using System.Runtime.CompilerServices;

namespace Telmora
{
    static class NativeHost
    {
        // Stores a registered function under its name; 0 for a known name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int NativeDlgtHandler(string name, IntPtr function);

        // A client's path (drive letter, backslashes) as a path of this
        // machine; null when it cannot be one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern string HostPath(string clientPath);

        // One line of the program's debug log.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Log(string text);
    }
}
