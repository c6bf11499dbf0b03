// Chunk-level helpers for building inputs the JS package accepts but does not write itself.
import { deflateRawSync } from "node:zlib";

function readUleb(bytes, pos) {
  let value = 0, shift = 0;
  for (;;) {
    const b = bytes[pos++];
    value += (b & 0x7f) * 2 ** shift;
    if (!(b & 0x80)) return [value, pos];
    shift += 7;
  }
}

function uleb(n) {
  const out = [];
  do {
    let b = n % 128;
    n = Math.floor(n / 128);
    if (n) b |= 0x80;
    out.push(b);
  } while (n);
  return out;
}

// A change chunk (type 1) as a compressed change chunk (type 2): the contents deflated, the
// checksum kept (it covers the uncompressed form).
export function compressChange(change) {
  if (change[8] !== 1) throw new Error("not a change chunk");
  const [length, start] = readUleb(change, 9);
  const deflated = deflateRawSync(change.subarray(start, start + length));
  return new Uint8Array([...change.subarray(0, 8), 2, ...uleb(deflated.length), ...deflated]);
}
