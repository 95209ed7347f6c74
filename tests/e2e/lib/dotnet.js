// Requests and replies of the .NET service (request 120) for the end-to-end
// tests and benchmarks: COBOL parameters with their type codes, INVOKE and
// CREATE bodies, and the INVOKE reply a call should answer.
'use strict';

const vnt = require('./vnt');

const { u16, u32 } = vnt;
const SERVICE = 120;
const u8 = (v) => Buffer.from([v]);

const i32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeInt32BE(v);
  return b;
};
const i64 = (v) => {
  const b = Buffer.alloc(8);
  b.writeBigInt64BE(BigInt(v));
  return b;
};
const f64 = (v) => {
  const b = Buffer.alloc(8);
  b.writeDoubleBE(v);
  return b;
};
const latin1 = (t) => Buffer.from(t, 'latin1');
// The request's strings: a u8 length counting a NUL, the text, and the NUL
// (the "Ex" form) or not (the "Ex2" form).
const strEx = (t) => Buffer.concat([u8(t.length + 1), latin1(t), u8(0)]);
const strEx2 = (t) => Buffer.concat([u8(t.length + 1), latin1(t)]);
const block = (bytes) => Buffer.concat([u32(bytes.length), bytes]);

// A parameter: its record (lead word, size, kind, attr, scale, value, mode)
// and its extension record (type code, tag, 0, 0).
function param({ size, kind, value, type, tag = 0x1234, scale = 0 }) {
  return {
    info: Buffer.concat([u32(0), u32(size), u16(kind), u8(0), u8(scale), value, u16(2)]),
    ex: Buffer.concat([u16(type), u16(tag), u16(0), u16(0)]),
  };
}
const int = (v, type = 3) => param({ size: 4, kind: 13, value: i32(v), type });
const long = (v, type = 20) => param({ size: 8, kind: 13, value: i64(v), type });
const double = (v) => param({ size: 8, kind: 23, value: f64(v), type: 5 });
const text = (t, size = t.length) => param({ size, kind: 0, value: latin1(t.padEnd(size)), type: 8 });

function invokeBody({ access = 0x81, handle = 0, member, params = [] }) {
  return block(Buffer.concat([
    u32(0), u32(access), u8(0), u32(0), u32(params.length),
    ...params.flatMap((p) => [p.info, p.ex]),
    u32(0), u32(handle), u8(0), u32(member.length), latin1(member),
  ]));
}

// Create strings 0-8: 0 the assembly, 1 the class, 6 the namespace.
function createBody({ assembly, nameSpace, className }) {
  const strings = [assembly, className, '', '', '', '', nameSpace, '', ''];
  return block(Buffer.concat([
    strEx('a'), strEx('b'), strEx('c'), strEx('d'), u32(0), u32(0), latin1('.'),
    ...strings.map(strEx2), u32(0), u32(7),
  ]));
}

// The reply: result, then per parameter its record and extension, the
// return-value record (size, scale, attr, kind, reserved, value) and a 0 byte.
function returnRecord(kind, value) {
  return Buffer.concat([u32(value.length), i32(0), u16(0), u8(kind), u32(0), value]);
}
function reply(params, ret) {
  return Buffer.concat([i32(1), ...params.flatMap((p) => [p.info, p.ex]), ret, u8(0)]);
}
const textResult = (t) => returnRecord(10, latin1(t));
const noResult = Buffer.concat([u32(0), i32(0), u16(0), u8(0), u32(0)]);
const FAILED = Buffer.from([0, 0, 0, 0]);

module.exports = {
  SERVICE, i32, i64, f64, latin1, param, int, long, double, text, invokeBody, createBody, returnRecord, reply, textResult,
  noResult, FAILED,
};
