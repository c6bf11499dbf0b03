// Concurrent edits on both sides, exchanged as incremental change chunks (saveIncremental /
// loadIncremental, and getChanges / applyChanges), converge to the same document and heads.
// usage: node converge.mjs AM_PEER
import * as A from "@automerge/automerge";
import { firstDifference, fromHex, jsState, toHex } from "./lib/canon.mjs";
import { Suite, check, checkSame } from "./lib/harness.mjs";
import { jsChange } from "./lib/js_ops.mjs";
import { Peer } from "./lib/peer.mjs";

const peer = new Peer(process.argv[2]);
const T = 1700000000;
const put = (path, value) => ({ op: "put", path, value });
const ins = (path, value) => ({ op: "insert", path, value });
const del = (path) => ({ op: "delete", path });
const inc = (path, by) => ({ op: "increment", path, by });
const text = (path, pos, count, t) => ({ op: "splice_text", path, pos, delete: count, text: t });
const make = (type) => ({ make: type });

const base = [put(["map"], make("map")), put(["list"], make("list")), ins(["list", 0], "one"), ins(["list", 1], "two"),
  ins(["list", 2], "three"), put(["text"], make("text")), text(["text"], 0, 0, "Hello, world 👋!"),
  put(["counter"], { counter: 10 }), put(["map", "inner"], make("map")), put(["map", "inner", "x"], 1)];

// Each round: ops made by JS and ops made by ours at the same time, then an exchange.
const scenarios = [
  ["conflicting puts of every kind", [
    [[put(["map", "k"], "js"), put(["title"], { uint: 1 })], [put(["map", "k"], "ours"), put(["title"], { f64: 1.5 })]],
    [[put(["map", "k"], "js again")], [del(["map", "k"])]],
    [[put(["title"], null)], []],
  ]],
  ["concurrent text edits at one spot, with emoji", [
    [[text(["text"], 5, 0, " there")], [text(["text"], 5, 0, " 🌍 you")]],
    [[text(["text"], 0, 3, "J")], [text(["text"], 1, 4, "")]],
    [[text(["text"], 2, 0, "👍🏽")], [text(["text"], 2, 0, "é")]],
  ]],
  ["concurrent list inserts, puts and deletes", [
    [[ins(["list", 1], "js-a"), ins(["list", 1], "js-b")], [ins(["list", 1], "ours-a")]],
    [[del(["list", 0])], [put(["list", 0], "overwritten")]],
    [[del(["list", 2])], [del(["list", 2])]],
    [[ins(["list", 0], make("map")), put(["list", 0, "n"], 1)], [ins(["list", 0], make("list")), ins(["list", 0, 0], 2)]],
  ]],
  ["counters incremented on both sides and deleted", [
    [[inc(["counter"], 5)], [inc(["counter"], -3)]],
    [[inc(["counter"], 1), inc(["counter"], 1)], [inc(["counter"], 100)]],
    [[inc(["counter"], 7)], [del(["counter"])]],
  ]],
  ["objects made at the same key on both sides", [
    [[put(["shared"], make("list")), ins(["shared", 0], "js item")], [put(["shared"], make("map")), put(["shared", "who"], "ours")]],
    [[put(["note"], make("text")), text(["note"], 0, 0, "js")], [put(["note"], make("text")), text(["note"], 0, 0, "ours")]],
  ]],
  ["edits inside a map deleted on the other side", [
    [[put(["map", "inner", "y"], 2), put(["map", "inner", "x"], 3)], [del(["map", "inner"])]],
    [[put(["map", "inner"], make("map"))], [put(["map", "other"], true)]],
  ]],
];

async function exchange(jsDoc, round, sharedHeads) {
  // Alternate between whole incremental saves and changes since the other side's heads.
  if (round % 2 === 0) {
    const fromOurs = fromHex((await peer.call({ cmd: "save_incremental", doc: "ours" })).data);
    const fromJs = A.saveIncremental(jsDoc);
    await peer.call({ cmd: "load_incremental", doc: "ours", data: toHex(fromJs) });
    return A.loadIncremental(jsDoc, fromOurs);
  }
  const theirChanges = A.getChangesSince(jsDoc, sharedHeads);
  const ourChanges = (await peer.call({ cmd: "get_changes", doc: "ours", since: sharedHeads })).changes;
  await peer.call({ cmd: "apply_changes", doc: "ours", changes: theirChanges.map(toHex) });
  return A.applyChanges(jsDoc, ourChanges.map(fromHex))[0];
}

async function run(rounds, jsActor, ourActor) {
  let jsDoc = jsChange(A.init({ actor: jsActor }), base, { time: T });
  await peer.call({ cmd: "load", doc: "ours", data: toHex(A.save(jsDoc)), actor: ourActor });
  jsDoc = A.load(A.save(jsDoc), { actor: jsActor });
  await peer.call({ cmd: "save_incremental", doc: "ours" });
  A.saveIncremental(jsDoc);
  for (let round = 0; round < rounds.length; round++) {
    const [jsOps, ourOps] = rounds[round];
    const sharedHeads = A.getHeads(jsDoc);
    jsDoc = jsChange(jsDoc, jsOps, { time: T + round + 1 });
    await peer.call({ cmd: "change", doc: "ours", ops: ourOps, time: T + round + 1 });
    jsDoc = await exchange(jsDoc, round, sharedHeads);
    const ours = await peer.state("ours");
    const theirs = jsState(jsDoc);
    checkSame(ours.heads.join(","), theirs.heads.join(","), `heads after round ${round}`);
    const diff = firstDifference(ours.value, theirs.value);
    check(!diff, `round ${round}: documents differ (ours vs JS): ${diff}`);
    check(ours.missing.length === 0, `round ${round}: ours still misses ${ours.missing}`);
  }
}

const suite = new Suite("converge");
for (const [name, rounds] of scenarios) {
  // Both tie-break orders: the JS actor sorts after ours, then before.
  suite.case(`${name} (JS actor greater)`, () => run(rounds, "f0f0f0f0", "0b0b0b0b"));
  suite.case(`${name} (our actor greater)`, () => run(rounds, "0a0a0a0a", "f1f1f1f1"));
}
await suite.run();
await peer.close();
