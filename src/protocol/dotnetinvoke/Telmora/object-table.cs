// The objects the program refers to by id: created by LoadNameSpaceClass or
// returned by a member. Ids start at 1 and are never reused.
using System;
using System.Collections.Generic;
using System.Threading;

namespace Telmora
{
    static class ObjectTable
    {
        static readonly object gate = new object();
        static readonly Dictionary<int, object> objects = new Dictionary<int, object>();
        static int lastId;

        internal static int Reserve()
        {
            return Interlocked.Increment(ref lastId);
        }

        internal static void Set(int id, object value)
        {
            lock (gate) objects[id] = value;
        }

        internal static int Add(object value)
        {
            int id = Reserve();
            Set(id, value);
            return id;
        }

        internal static object Get(int id)
        {
            object value;
            lock (gate)
                if (objects.TryGetValue(id, out value)) return value;
            throw new ArgumentException("there is no .NET object with id " + id);
        }

        internal static void Remove(int id)
        {
            lock (gate) objects.Remove(id);
        }
    }
}
