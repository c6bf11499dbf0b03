// Seeded random editing by 3 actors with random merges, change exchanges and save/load swaps,
// run in the JS package and in our library side by side; the receiving replica is compared after
// every merge or exchange.
// usage: node random.mjs AM_PEER [SEED...]
import * as A from "@automerge/automerge";
import { writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { firstDifference, fromHex, jsState, toHex } from "./lib/canon.mjs";
import { Suite, check, checkSame } from "./lib/harness.mjs";
import { jsChange } from "./lib/js_ops.mjs";
import { toJson } from "./lib/json_big.mjs";
import { Peer } from "./lib/peer.mjs";
import { Rng } from "./lib/rng.mjs";

const peer = new Peer(process.argv[2]);
const seeds = process.argv.length > 3 ? process.argv.slice(3).map(Number) : Array.from({ length: 12 }, (_, i) => i + 1);
const OPS_PER_RUN = 300;
const T = 1700000000;
const ACTORS = ["1a1a", "2b2b", "3c3c"];
const STRINGS = ["a", "bc", "é", "👍", "日本語", "e\u0301", "🇫🇷", " ", "xyz"];

function randomScalar(rng) {
  switch (rng.int(10)) {
    case 0: return null;
    case 1: return rng.int(2) === 0;
    case 2: return rng.int(2000) - 1000;
    case 3: return { uint: rng.int(1 << 30) };
    case 4: return { f64: (rng.int(2000) - 1000) / 8 };
    case 5: return { bytes: rng.int(1 << 24).toString(16).padStart(6, "0") };
    case 6: return { timestamp: T * 1000 + rng.int(1e9) };
    case 7: return { counter: rng.int(100) - 50 };
    default: return rng.pick(STRINGS);
  }
}

const typeAt = (be, obj, prop) => be.getWithType(obj, prop);

// An op on the object `full` (a backend value at `path`) when it is a list, map or text.
function nestedOp(be, full, path, rng) {
  if (!full) return null;
  const [type, id] = full;
  if (type === "list") {
    const length = be.length(id);
    if (length && rng.int(3) === 0) return { op: "delete", path: [...path, rng.int(length)] };
    return { op: "insert", path: [...path, rng.int(length + 1)], value: randomScalar(rng) };
  }
  if (type === "map") {
    const key = `n${rng.int(3)}`;
    return rng.int(4) === 0 ? (be.getWithType(id, key) ? { op: "delete", path: [...path, key] } : null)
      : { op: "put", path: [...path, key], value: randomScalar(rng) };
  }
  if (type === "text") {
    const chars = Array.from(be.text(id)).length;
    const pos = rng.int(chars + 1);
    return { op: "splice_text", path, pos, delete: rng.int(Math.min(2, chars - pos) + 1), text: rng.pick(STRINGS) };
  }
  if (type === "counter") return { op: "increment", path, by: rng.int(21) - 10 };
  return null;
}

const randomMake = (rng) => ({ make: rng.pick(["list", "map", "text"]) });

// One random op that is valid against `doc` (a JS replica), or null.
function randomOp(doc, rng) {
  const be = A.getBackend(doc);
  const root = "_root";
  const listId = typeAt(be, root, "list")[1];
  const textId = typeAt(be, root, "text")[1];
  const mapId = typeAt(be, root, "map")[1];
  const listLength = be.length(listId);
  const textChars = Array.from(be.text(textId)).length;
  const key = `k${rng.int(8)}`;
  const atKey = be.getWithType(mapId, key);
  const index = rng.int(Math.max(listLength, 1));
  switch (rng.int(14)) {
    case 0: case 1:
      return { op: "put", path: ["map", key], value: rng.int(8) === 0 ? randomMake(rng) : randomScalar(rng) };
    case 2:
      return atKey ? { op: "delete", path: ["map", key] } : null;
    case 3: case 4:
      return { op: "insert", path: ["list", rng.int(listLength + 1)], value: rng.int(10) === 0 ? randomMake(rng) : randomScalar(rng) };
    case 5:
      return listLength ? { op: "delete", path: ["list", index] } : null;
    case 6:
      return listLength ? { op: "put", path: ["list", index], value: randomScalar(rng) } : null;
    case 7: case 8: {
      const pos = rng.int(textChars + 1);
      return { op: "splice_text", path: ["text"], pos, delete: rng.int(Math.min(3, textChars - pos) + 1), text: rng.pick(STRINGS) };
    }
    case 9:
      return nestedOp(be, atKey, ["map", key], rng);
    case 10:
      return listLength ? nestedOp(be, be.getWithType(listId, index), ["list", index], rng) : null;
    case 11: {
      const pos = rng.int(listLength + 1);
      const plain = () => rng.pick([null, true, rng.int(1000), (rng.int(200) + 0.5) / 4, rng.pick(STRINGS)]);
      return { op: "splice", path: ["list"], pos, delete: rng.int(Math.min(3, listLength - pos) + 1),
        values: Array.from({ length: rng.int(4) }, plain) };
    }
    default:
      return { op: "put", path: [rng.pick(["title", "flag"])], value: randomScalar(rng) };
  }
}

// The ops of one change; each is chosen against the document as the ops before it left it.
function randomOps(doc, rng) {
  const ops = [];
  let scratch = null;
  for (let n = 1 + rng.int(3); n > 0; n--) {
    const op = randomOp(scratch ?? doc, rng);
    if (!op) continue;
    ops.push(op);
    scratch = jsChange(scratch ?? A.clone(doc), [op], { time: 0 });
  }
  return ops;
}

async function compare(index, label) {
  const ours = await peer.state(`r${index}`);
  const theirs = jsState(js[index]);
  const diff = firstDifference(ours.value, theirs.value);
  check(!diff, `${label}: replica ${index} differs (ours vs JS): ${diff}`);
  checkSame(ours.heads.join(","), theirs.heads.join(","), `${label}: heads of replica ${index}`);
}

let js = [];

async function run(seed) {
  const rng = new Rng(seed);
  // The run as an `amtool build` script, written out when it fails.
  const base = [{ op: "put", path: ["map"], value: { make: "map" } }, { op: "put", path: ["list"], value: { make: "list" } },
    { op: "put", path: ["text"], value: { make: "text" } }];
  const log = [{ actor: ACTORS[0], time: T, ops: base }, { actor: ACTORS[1], merge: [ACTORS[0]], ops: [] },
    { actor: ACTORS[2], merge: [ACTORS[0]], ops: [] }];
  js = [jsChange(A.init({ actor: ACTORS[0] }), base, { time: T })];
  await peer.call({ cmd: "new", doc: "r0", actor: ACTORS[0] });
  await peer.call({ cmd: "change", doc: "r0", ops: base, time: T });
  for (let i = 1; i < 3; i++) {
    js.push(A.merge(A.init({ actor: ACTORS[i] }), js[0]));
    await peer.call({ cmd: "new", doc: `r${i}`, actor: ACTORS[i] });
    await peer.call({ cmd: "merge", doc: `r${i}`, from: "r0" });
  }
  let merges = 0;
  try {
    for (let step = 0, ops = 0; ops < OPS_PER_RUN; step++) {
      const kind = rng.int(10);
      if (kind <= 2) {
        // Bring `to` up to date with `from`: a whole merge, or the changes it lacks.
        const from = rng.int(3), to = (from + 1 + rng.int(2)) % 3;
        log.push({ actor: ACTORS[to], merge: [ACTORS[from]], ops: [] });
        if (kind < 2) {
          js[to] = A.merge(js[to], js[from]);
          await peer.call({ cmd: "merge", doc: `r${to}`, from: `r${from}` });
        } else {
          const since = A.getHeads(js[to]).filter((h) => A.hasHeads(js[from], [h]));
          js[to] = A.applyChanges(js[to], A.getChangesSince(js[from], since))[0];
          const { changes } = await peer.call({ cmd: "get_changes", doc: `r${from}`, since });
          await peer.call({ cmd: "apply_changes", doc: `r${to}`, changes });
        }
        await compare(to, `seed ${seed} step ${step} (${kind < 2 ? "merge" : "changes"} ${from} into ${to})`);
        merges++;
        continue;
      }
      if (kind === 3 && rng.int(3) === 0) {
        // Each side carries on from the other's save of the replica.
        const i = rng.int(3);
        const ourFile = (await peer.call({ cmd: "save", doc: `r${i}`, compress: rng.int(2) === 0 })).data;
        await peer.call({ cmd: "load", doc: `r${i}`, data: toHex(A.save(js[i])), actor: ACTORS[i] });
        js[i] = A.load(fromHex(ourFile), { actor: ACTORS[i] });
        await compare(i, `seed ${seed} step ${step} (replica ${i} swapped its saves)`);
        continue;
      }
      const actor = rng.int(3);
      const change = randomOps(js[actor], rng);
      if (!change.length) continue;
      log.push({ actor: ACTORS[actor], time: T + step, ops: change });
      ops += change.length;
      js[actor] = jsChange(js[actor], change, { time: T + step });
      await peer.call({ cmd: "change", doc: `r${actor}`, ops: change, time: T + step });
    }
    for (let i = 0; i < 3; i++) {
      for (let j = 0; j < 3; j++) if (i !== j) {
        js[i] = A.merge(js[i], js[j]);
        await peer.call({ cmd: "merge", doc: `r${i}`, from: `r${j}` });
      }
      await compare(i, `seed ${seed} final merge`);
    }
    check(merges >= 20, `only ${merges} merges were compared`);
  } catch (e) {
    const file = join(tmpdir(), `automerge-random-seed-${seed}.json`);
    writeFileSync(file, toJson(log));
    throw new Error(`${e.message}\n(steps so far written to ${file})`);
  }
}

const suite = new Suite("random");
for (const seed of seeds) suite.case(`seed ${seed}: ${OPS_PER_RUN} ops over 3 actors`, () => run(seed));
await suite.run();
await peer.close();
