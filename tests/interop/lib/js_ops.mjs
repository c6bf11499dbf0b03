// Runs the JSON op scripts of `amtool build` (see `amtool --help`) on the JS package, so one
// script gives a document on each side. Positions in the scripts count code points; the JS
// package counts UTF-16 units, so text positions are converted here.
import * as A from "@automerge/automerge";
import { fromHex } from "./canon.mjs";

export function jsScalar(v) {
  if (v === null || typeof v === "boolean") return v;
  if (typeof v === "number") return v;
  if (typeof v === "bigint") return new A.Int(Number(v));
  if (typeof v === "string") return new A.RawString(v);
  const [tag] = Object.keys(v);
  const inner = v[tag];
  switch (tag) {
    case "counter": return new A.Counter(Number(inner));
    case "timestamp": return new Date(Number(inner));
    case "uint": return new A.Uint(Number(inner));
    case "f64": return new A.Float64(typeof inner === "string" ? Number(inner) : inner);
    case "bytes": return fromHex(inner);
    case "make": return inner === "map" ? {} : inner === "list" ? [] : "";
    default: throw new Error(`no JS form for ${tag}`);
  }
}

// [value, datatype] for the low-level backend.
export function backendScalar(v) {
  if (v === null) return [null, "null"];
  if (typeof v === "boolean") return [v, "boolean"];
  if (typeof v === "number") return Number.isInteger(v) ? [v, "int"] : [v, "f64"];
  if (typeof v === "bigint") return [Number(v), "int"];
  if (typeof v === "string") return [v, "str"];
  const [tag] = Object.keys(v);
  switch (tag) {
    case "counter": return [Number(v.counter), "counter"];
    case "timestamp": return [new Date(Number(v.timestamp)), "timestamp"];
    case "uint": return [Number(v.uint), "uint"];
    case "f64": return [jsScalar(v).value, "f64"];
    case "bytes": return [fromHex(v.bytes), "bytes"];
    default: throw new Error(`no JS form for ${tag}`);
  }
}

// UTF-16 offset of code point `cp` in `text`.
export function utf16Offset(text, cp) {
  let units = 0, points = 0;
  for (const ch of text) {
    if (points === cp) return units;
    units += ch.length;
    points++;
  }
  if (points === cp) return units;
  throw new Error(`position ${cp} past the end of a ${points}-character text`);
}

function walk(root, path) {
  let obj = root;
  for (const step of path) obj = obj[step];
  return obj;
}

function applyOp(d, op) {
  const parentPath = op.path.slice(0, -1);
  const last = op.path[op.path.length - 1];
  switch (op.op) {
    case "put": {
      walk(d, parentPath)[last] = jsScalar(op.value);
      return;
    }
    case "insert": {
      const list = walk(d, parentPath);
      if (op.value && typeof op.value === "object" && "make" in op.value) {
        A.insertAt(list, last, jsScalar(op.value));
      } else {
        // insertAt writes negative integers as floats and Uint/Float64 wrappers as maps (3.5.0):
        // scalars go through the backend with their type spelled out.
        A.getBackend(d).insert(A.getObjectId(list), last, ...backendScalar(op.value));
      }
      return;
    }
    case "delete": {
      const parent = walk(d, parentPath);
      if (Array.isArray(parent)) A.deleteAt(parent, last);
      else delete parent[last];
      return;
    }
    case "increment": {
      walk(d, parentPath)[last].increment(op.by ?? 1);
      return;
    }
    case "splice_text": {
      const text = walk(d, op.path).toString();
      const start = utf16Offset(text, op.pos ?? 0);
      const end = utf16Offset(text, (op.pos ?? 0) + (op.delete ?? 0));
      A.splice(d, op.path, start, end - start, op.text ?? "");
      return;
    }
    case "splice": {
      // One backend splice, as the library makes it (inserts, then deletes). Its values carry no
      // type, so only values whose JS form says the type are allowed.
      const values = (op.values ?? []).map((v) => {
        const [value, datatype] = backendScalar(v);
        if (["uint", "counter"].includes(datatype) || (datatype === "f64" && Number.isInteger(value))) {
          throw new Error(`a ${datatype} cannot go through a JS list splice`);
        }
        return value;
      });
      A.getBackend(d).splice(A.getObjectId(walk(d, op.path)), op.pos ?? 0, op.delete ?? 0, values);
      return;
    }
    default:
      throw new Error(`unknown op ${op.op}`);
  }
}

// One change made of `ops` (returns the same doc when there are none).
export function jsChange(doc, ops, { time, message } = {}) {
  if (ops.length === 0) return doc;
  const options = { time: time ?? 0 };
  if (message !== undefined) options.message = message;
  return A.change(doc, options, (d) => { for (const op of ops) applyOp(d, op); });
}

// The JS twin of `amtool build`: one replica per actor, merges as the script says, the result
// is every replica merged.
export function jsBuild(script) {
  const replicas = new Map();
  let actor = null;
  const replica = (hex) => {
    if (!replicas.has(hex)) replicas.set(hex, A.init({ actor: hex }));
    return replicas.get(hex);
  };
  for (const entry of script) {
    const change = Array.isArray(entry) ? { ops: entry } : entry;
    if (change.actor) actor = change.actor;
    let doc = replica(actor);
    for (const other of change.merge ?? []) if (other !== actor) doc = A.merge(doc, replica(other));
    doc = jsChange(doc, change.ops ?? [], change);
    replicas.set(actor, doc);
  }
  let out = A.init();
  for (const doc of replicas.values()) out = A.merge(out, doc);
  return out;
}
