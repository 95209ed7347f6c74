// The automation values the program passes: VARIANT (24 bytes, type at 0,
// value at 8), BSTR (UTF-16 text with its u32 byte length before it and a NUL
// after it) and one-dimensional SAFEARRAYs of VARIANT (data pointer at 16,
// element count at 24), read and written in place.
using System;
using System.Globalization;
using System.Runtime.InteropServices;

namespace Telmora
{
    static class Automation
    {
        internal const int VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BSTR = 8,
            VT_BOOL = 11, VT_VARIANT = 12, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20,
            VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_BYREF = 0x4000;
        // The type code of a .NET object argument: the VARIANT holds its id as VT_UI4.
        internal const int ObjectCode = 69;
        const int VariantSize = 24;

        internal static string ReadBstr(IntPtr bstr)
        {
            if (bstr == IntPtr.Zero) return "";
            int bytes = Marshal.ReadInt32(bstr, -4);
            return Marshal.PtrToStringUni(bstr, bytes / 2);
        }

        // Allocated with the C heap (AllocHGlobal is malloc here) in the
        // layout the program's SysFreeString frees.
        static IntPtr AllocBstr(string text)
        {
            int bytes = text.Length * 2;
            IntPtr block = Marshal.AllocHGlobal(4 + bytes + 2);
            Marshal.WriteInt32(block, bytes);
            IntPtr bstr = block + 4;
            if (text.Length > 0) Marshal.Copy(text.ToCharArray(), 0, bstr, text.Length);
            Marshal.WriteInt16(bstr, bytes, 0);
            return bstr;
        }

        // The array a SAFEARRAY** points at (null when none).
        internal static IntPtr Deref(IntPtr arrayReference)
        {
            return arrayReference == IntPtr.Zero ? IntPtr.Zero : Marshal.ReadIntPtr(arrayReference);
        }

        internal static int ElementCount(IntPtr array)
        {
            if (array == IntPtr.Zero || Marshal.ReadIntPtr(array, 16) == IntPtr.Zero) return 0;
            return Marshal.ReadInt32(array, 24);
        }

        internal static IntPtr Element(IntPtr array, int index)
        {
            return Marshal.ReadIntPtr(array, 16) + VariantSize * index;
        }

        internal static object[] ReadArray(IntPtr array)
        {
            var values = new object[ElementCount(array)];
            for (int i = 0; i < values.Length; ++i) values[i] = ReadVariant(Element(array, i));
            return values;
        }

        internal static object ReadVariant(IntPtr v)
        {
            int type = Marshal.ReadInt16(v, 0) & ~VT_BYREF;
            switch (type)
            {
                case VT_EMPTY:
                case VT_NULL:
                case VT_VARIANT: return null;
                case VT_I1: return (sbyte)Marshal.ReadByte(v, 8);
                case VT_UI1: return Marshal.ReadByte(v, 8);
                case VT_I2: return Marshal.ReadInt16(v, 8);
                case VT_UI2: return (ushort)Marshal.ReadInt16(v, 8);
                case VT_I4:
                case VT_INT: return Marshal.ReadInt32(v, 8);
                case VT_UI4:
                case VT_UINT: return (uint)Marshal.ReadInt32(v, 8);
                case VT_I8: return Marshal.ReadInt64(v, 8);
                case VT_UI8: return (ulong)Marshal.ReadInt64(v, 8);
                case VT_R4: return BitConverter.ToSingle(BitConverter.GetBytes(Marshal.ReadInt32(v, 8)), 0);
                case VT_R8: return BitConverter.Int64BitsToDouble(Marshal.ReadInt64(v, 8));
                case VT_BOOL: return Marshal.ReadInt16(v, 8) != 0;
                case VT_BSTR: return ReadBstr(Marshal.ReadIntPtr(v, 8));
                default: throw new NotSupportedException("VARIANT type " + type + " is not supported");
            }
        }

        // True when `value` is stored as a plain value; false for an object
        // the caller keeps in the object table instead.
        internal static bool IsPlainValue(object value)
        {
            return value == null || value is string || value is decimal || value is DateTime || value is char ||
                   value.GetType().IsPrimitive || value.GetType().IsEnum;
        }

        // Writes a plain value into a VARIANT that holds nothing it owns.
        internal static void WriteVariant(IntPtr v, object value)
        {
            if (value != null && value.GetType().IsEnum)
                value = Convert.ChangeType(value, Enum.GetUnderlyingType(value.GetType()), CultureInfo.InvariantCulture);
            int type;
            long bits = 0;
            IntPtr text = IntPtr.Zero;
            if (value == null) type = VT_EMPTY;
            else if (value is bool) { type = VT_BOOL; bits = (bool)value ? -1 : 0; }
            else if (value is sbyte) { type = VT_I1; bits = (sbyte)value & 0xff; }
            else if (value is byte) { type = VT_UI1; bits = (byte)value; }
            else if (value is short) { type = VT_I2; bits = (ushort)(short)value; }
            else if (value is ushort) { type = VT_UI2; bits = (ushort)value; }
            else if (value is int) { type = VT_I4; bits = (uint)(int)value; }
            else if (value is uint) { type = VT_UI4; bits = (uint)value; }
            else if (value is long) { type = VT_I8; bits = (long)value; }
            else if (value is ulong) { type = VT_UI8; bits = (long)(ulong)value; }
            else if (value is float) { type = VT_R4; bits = (uint)BitConverter.ToInt32(BitConverter.GetBytes((float)value), 0); }
            else if (value is double) { type = VT_R8; bits = BitConverter.DoubleToInt64Bits((double)value); }
            else if (value is decimal) { type = VT_R8; bits = BitConverter.DoubleToInt64Bits((double)(decimal)value); }
            else if (value is IntPtr) { type = VT_I8; bits = ((IntPtr)value).ToInt64(); }
            else if (value is UIntPtr) { type = VT_UI8; bits = (long)((UIntPtr)value).ToUInt64(); }
            else
            {
                type = VT_BSTR;
                text = AllocBstr(Convert.ToString(value, CultureInfo.InvariantCulture));
            }
            if (type == VT_BSTR) Marshal.WriteIntPtr(v, 8, text);
            else Marshal.WriteInt64(v, 8, bits);
            Marshal.WriteInt16(v, 0, (short)type);
        }

        internal static void WriteObjectId(IntPtr v, int id)
        {
            Marshal.WriteInt64(v, 8, (uint)id);
            Marshal.WriteInt16(v, 0, VT_I4);
        }
    }
}
