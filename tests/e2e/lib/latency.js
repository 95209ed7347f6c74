// Round-trip latency of one request kind for the benchmarks: `count`
// requests one after another on a client, made by make(handle); the median
// and the 99th percentile in microseconds.
'use strict';

async function latency(client, make, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    client.send(make(i & 0xffff));
    if (!(await client.next())) throw new Error('no reply');
    times.push(Number(process.hrtime.bigint() - start) / 1000);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  return { p50: at(0.5), p99: at(0.99) };
}

module.exports = { latency };
