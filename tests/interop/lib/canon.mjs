// The content of a JS Automerge document in the JSON form `amtool dump --conflicts` prints,
// read through the low-level backend so every scalar keeps its type.
import * as A from "@automerge/automerge";

export const toHex = (bytes) => Buffer.from(bytes).toString("hex");
export const fromHex = (hex) => new Uint8Array(Buffer.from(hex, "hex"));

function normalInt(v) {
  const big = BigInt(v);
  return big >= BigInt(Number.MIN_SAFE_INTEGER) && big <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(big) : big;
}

function floatJson(v) {
  if (Number.isNaN(v)) return "NaN";
  if (v === Infinity) return "Infinity";
  if (v === -Infinity) return "-Infinity";
  return v;
}

// Lamport order of op ids "counter@actorhex".
export function compareOpIds(a, b) {
  const [ca, aa] = a.split("@");
  const [cb, ab] = b.split("@");
  if (Number(ca) !== Number(cb)) return Number(ca) - Number(cb);
  return aa < ab ? -1 : aa > ab ? 1 : 0;
}

function fullValueJson(be, full) {
  const [type, v] = full;
  switch (type) {
    case "map": case "table": return objectJson(be, v, "map");
    case "list": return objectJson(be, v, "list");
    case "text": return be.text(v);
    case "str": return v;
    case "int": return normalInt(v);
    case "uint": return { uint: normalInt(v) };
    case "f64": return { f64: floatJson(v) };
    case "boolean": return v;
    case "null": return null;
    case "counter": return { counter: normalInt(v) };
    case "timestamp": return { timestamp: v.getTime() };
    case "bytes": return { bytes: toHex(v) };
    default:
      // Value types JS does not know come as ["unknown<code>", raw bytes].
      if (/^unknown\d+$/.test(type)) return { unknown: { type: Number(type.slice(7)), bytes: toHex(v) } };
      throw new Error(`unexpected value type ${type}`);
  }
}

function entryJson(be, obj, prop) {
  const all = be.getAll(obj, prop);
  if (all.length > 1) {
    const idOf = (full) => (full.length === 3 ? full[2] : full[1]);
    const sorted = [...all].sort((x, y) => compareOpIds(idOf(x), idOf(y)));
    return { conflicts: sorted.map((full) => fullValueJson(be, full)) };
  }
  return fullValueJson(be, be.getWithType(obj, prop));
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

function objectJson(be, obj, kind) {
  if (kind === "list") {
    const out = [];
    const n = be.length(obj);
    for (let i = 0; i < n; i++) out.push(entryJson(be, obj, i));
    return out;
  }
  const out = {};
  for (const key of [...be.keys(obj)].sort(byteOrder)) out[key] = entryJson(be, obj, key);
  return out;
}

export function jsValue(doc) {
  return objectJson(A.getBackend(doc), "_root", "map");
}

export function jsState(doc) {
  return { value: jsValue(doc), heads: [...A.getHeads(doc)].sort() };
}

// First difference between two JSON-like values, or null when they are equal.
export function firstDifference(a, b, path = "$") {
  if (typeof a !== typeof b || Array.isArray(a) !== Array.isArray(b) || (a === null) !== (b === null)) {
    return `${path}: ${show(a)} != ${show(b)}`;
  }
  if (Array.isArray(a)) {
    if (a.length !== b.length) return `${path}: length ${a.length} != ${b.length}`;
    for (let i = 0; i < a.length; i++) {
      const d = firstDifference(a[i], b[i], `${path}[${i}]`);
      if (d) return d;
    }
    return null;
  }
  if (a && typeof a === "object") {
    const ka = Object.keys(a), kb = Object.keys(b);
    if (ka.join("\u0000") !== kb.join("\u0000")) return `${path}: keys ${show(ka)} != ${show(kb)}`;
    for (const k of ka) {
      const d = firstDifference(a[k], b[k], `${path}.${k}`);
      if (d) return d;
    }
    return null;
  }
  if (typeof a === "number" && Number.isNaN(a) && Number.isNaN(b)) return null;
  return a === b ? null : `${path}: ${show(a)} != ${show(b)}`;
}

function show(v) {
  const text = JSON.stringify(v, (k, x) => (typeof x === "bigint" ? `${x}n` : x));
  return text === undefined ? String(v) : text.length > 200 ? text.slice(0, 200) + "..." : text;
}
