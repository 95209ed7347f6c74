// What a process holds, for the soak benchmarks: resident and anonymous
// memory (kB) and open descriptors, from /proc.
'use strict';

const fs = require('node:fs');

function usage(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status) || [0, 0])[1]);
  return { rss: kb('VmRSS'), anon: kb('RssAnon'), fds: fs.readdirSync(`/proc/${pid}/fd`).length };
}

function report(label, u) {
  console.log(`${label.padEnd(34)} RSS ${(u.rss / 1024).toFixed(1).padStart(8)} MB  anonymous ` +
    `${(u.anon / 1024).toFixed(1).padStart(8)} MB  open descriptors ${String(u.fds).padStart(4)}`);
}

module.exports = { usage, report };
