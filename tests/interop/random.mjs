// Seeded random editing by 3 actors with random merges, run in the JS package and in our
// library side by side; the merged replica is compared after every merge.
// usage: node random.mjs AM_PEER [SEED...]
import * as A from "@automerge/automerge";
import { writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { firstDifference, jsState } from "./lib/canon.mjs";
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
  switch (rng.int(12)) {
    case 0: case 1:
      return { op: "put", path: ["map", key], value: rng.int(8) === 0 ? { make: rng.pick(["list", "map", "text"]) } : randomScalar(rng) };
    case 2:
      return atKey ? { op: "delete", path: ["map", key] } : null;
    case 3: case 4:
      return { op: "insert", path: ["list", rng.int(listLength + 1)], value: randomScalar(rng) };
    case 5:
      return listLength ? { op: "delete", path: ["list", rng.int(listLength)] } : null;
    case 6:
      return listLength ? { op: "put", path: ["list", rng.int(listLength)], value: randomScalar(rng) } : null;
    case 7: case 8: {
      const pos = rng.int(textChars + 1);
      return { op: "splice_text", path: ["text"], pos, delete: rng.int(Math.min(3, textChars - pos) + 1), text: rng.pick(STRINGS) };
    }
    case 9:
      return atKey && atKey[0] === "counter" ? { op: "increment", path: ["map", key], by: rng.int(21) - 10 } : null;
    case 10:
      if (atKey && atKey[0] === "list") return { op: "insert", path: ["map", key, rng.int(be.length(atKey[1]) + 1)], value: randomScalar(rng) };
      if (atKey && atKey[0] === "map") return { op: "put", path: ["map", key, `n${rng.int(3)}`], value: randomScalar(rng) };
      if (atKey && atKey[0] === "text") return { op: "splice_text", path: ["map", key], pos: 0, delete: 0, text: rng.pick(STRINGS) };
      return null;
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
      if (rng.int(5) === 0) {
        const from = rng.int(3), to = (from + 1 + rng.int(2)) % 3;
        log.push({ actor: ACTORS[to], merge: [ACTORS[from]], ops: [] });
        js[to] = A.merge(js[to], js[from]);
        await peer.call({ cmd: "merge", doc: `r${to}`, from: `r${from}` });
        await compare(to, `seed ${seed} step ${step} (merge ${from} into ${to})`);
        merges++;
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
