// The test assembly of the .NET tests: a class with the kinds of members a
// client invokes (two constructors, a property, a public field, methods by
// value and by reference, one that throws).
using System;
using System.Threading;

namespace VntTests.Samples
{
    public class Calculator
    {
        public Calculator()
        {
        }

        public Calculator(int start)
        {
            Total = start;
        }

        public int Total { get; set; }

        public string Label = "calculator";

        public int Add(int a, int b)
        {
            return a + b;
        }

        public double Scale(double value, int times)
        {
            return value * times;
        }

        public string Greet(string name)
        {
            return "Hello, " + name;
        }

        public void Increment(ref int value)
        {
            value += 1;
        }

        public void IncrementLong(ref long value)
        {
            value += 1;
        }

        public Calculator Clone()
        {
            return new Calculator(Total) { Label = Label };
        }

        public int Fail(string why)
        {
            throw new InvalidOperationException(why);
        }

        // A fault in managed code: the runtime turns it into an exception.
        public int Length(string text)
        {
            return text.Length;
        }

        static readonly object meeting = new object();
        static int arrived;
        static int round;

        // Answers 1 once `parties` calls have arrived in the same round
        // (each collects the garbage, which stops every thread the runtime
        // knows), 0 when they have not within the time.
        public int Meet(int parties, int timeoutMs)
        {
            GC.Collect();
            lock (meeting)
            {
                int mine = round;
                if (++arrived >= parties)
                {
                    arrived = 0;
                    ++round;
                    Monitor.PulseAll(meeting);
                    return 1;
                }
                DateTime end = DateTime.UtcNow.AddMilliseconds(timeoutMs);
                while (round == mine)
                {
                    TimeSpan left = end - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero || !Monitor.Wait(meeting, left))
                    {
                        if (round != mine) break;
                        --arrived;
                        return 0;
                    }
                }
            }
            GC.Collect();
            return 1;
        }

        // Collects the garbage `times` times (each collection stops every
        // thread the runtime knows); answers `times`.
        public int Collect(int times)
        {
            for (int i = 0; i < times; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            return times;
        }
    }

    public static class Entry
    {
        public static string LastArgument;

        public static void Remember(string argument)
        {
            LastArgument = argument;
        }

        public static void Throw(string argument)
        {
            throw new InvalidOperationException("thrown on purpose: " + argument);
        }
    }
}

// A class outside every namespace: a client names it as namespace and class.
public class Echo
{
    public string Say(string text)
    {
        return text;
    }
}
