// Our sync state machine against the JS package's (generateSyncMessage / receiveSyncMessage /
// initSyncState / encodeSyncState / decodeSyncState): from various starting pairs both sides end
// with the same heads and content; every message of each side decodes on the other; Bloom
// filters and encoded sync states are byte-identical.
// usage: node sync.mjs AM_SYNC_PEER
import * as A from "@automerge/automerge";
import { firstDifference, fromHex, jsState, toHex } from "./lib/canon.mjs";
import { Suite, check, checkSame } from "./lib/harness.mjs";
import { jsChange } from "./lib/js_ops.mjs";
import { Peer } from "./lib/peer.mjs";

const peer = new Peer(process.argv[2]);
const T = 1700000000;
const JS_ACTOR = "0a0a0a0a";
const OUR_ACTOR = "f1f1f1f1";
const put = (path, value) => ({ op: "put", path, value });
const text = (path, pos, count, t) => ({ op: "splice_text", path, pos, delete: count, text: t });
const make = (type) => ({ make: type });

// `count` changes, each a put of its own key plus a text edit.
function edits(tag, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push([put([`${tag}${i}`], i), text(["text"], 0, 0, `${tag}${i % 10}`)]);
  return out;
}
const puts = (tag, count) => Array.from({ length: count }, (_, i) => [put([`${tag}${i}`], `${tag} ${i}`)]);
const BASE = [[put(["title"], "sync"), put(["text"], make("text")), text(["text"], 0, 0, "Hello 👋")]];

class Pair {
  constructor() {
    this.js = A.init({ actor: JS_ACTOR });
    this.jsSync = A.initSyncState();
    this.jsMessages = [];
    this.ourMessages = [];
    this.time = T;
  }

  // Both sides start from the same `base` changes (none: both empty).
  async start(base) {
    for (const ops of base) this.js = jsChange(this.js, ops, { time: this.time++ });
    const bytes = A.save(this.js);
    this.js = A.load(bytes, { actor: JS_ACTOR });
    await peer.call({ cmd: "load", doc: "ours", data: toHex(bytes), actor: OUR_ACTOR });
  }

  async editJs(changes) {
    for (const ops of changes) this.js = jsChange(this.js, ops, { time: this.time++ });
  }

  async editOurs(changes) {
    for (const ops of changes) await peer.call({ cmd: "change", doc: "ours", ops, time: this.time++ });
  }

  // Exchanges messages until neither side has anything to send; `drop(i)` loses the i-th message.
  async sync({ oursFirst = true, drop = () => false } = {}) {
    let index = 0;
    for (let round = 0; round < 60; round++) {
      let quiet = true;
      for (const side of oursFirst ? ["ours", "js"] : ["js", "ours"]) {
        if (side === "ours") {
          const { message } = await peer.call({ cmd: "generate", doc: "ours" });
          if (message === null) continue;
          quiet = false;
          this.ourMessages.push(message);
          if (drop(index++)) continue;
          [this.js, this.jsSync] = A.receiveSyncMessage(this.js, this.jsSync, fromHex(message));
        } else {
          let message;
          [this.jsSync, message] = A.generateSyncMessage(this.js, this.jsSync);
          if (!message) continue;
          quiet = false;
          this.jsMessages.push(message);
          if (drop(index++)) continue;
          await peer.call({ cmd: "receive", doc: "ours", message: toHex(message) });
        }
      }
      if (quiet) return;
    }
    throw new Error("sync did not settle in 60 rounds");
  }

  // A dropped connection: each side keeps only its persisted sync state.
  async reconnect() {
    this.jsSync = A.decodeSyncState(A.encodeSyncState(this.jsSync));
    const { data } = await peer.call({ cmd: "encode_state", doc: "ours" });
    await peer.call({ cmd: "decode_state", doc: "ours", data });
  }

  async expectConverged(what) {
    const ours = await peer.state("ours");
    const theirs = jsState(this.js);
    checkSame(ours.heads.join(","), theirs.heads.join(","), `${what}: heads`);
    const diff = firstDifference(ours.value, theirs.value);
    check(!diff, `${what}: documents differ (ours vs JS): ${diff}`);
    check(ours.missing.length === 0, `${what}: ours still misses ${ours.missing}`);
    // Both persisted states hold the same shared heads, byte for byte.
    const { data } = await peer.call({ cmd: "encode_state", doc: "ours" });
    checkSame(data, toHex(A.encodeSyncState(this.jsSync)), `${what}: encoded sync state`);
  }

  // Every message decodes on the other side to the same fields, and JS messages re-encode to
  // their own bytes on ours.
  async checkMessages() {
    for (const message of this.jsMessages) {
      const ours = await peer.call({ cmd: "decode_message", doc: "-", data: toHex(message) });
      checkSame(ours.encoded, toHex(message), "JS message re-encoded by ours");
      sameFields(ours, A.decodeSyncMessage(message), "JS message");
      check(ours.trailer && ours.flags.supports_sync_reset, "JS messages carry the flags trailer");
    }
    for (const hex of this.ourMessages) {
      const ours = await peer.call({ cmd: "decode_message", doc: "-", data: hex });
      sameFields(ours, A.decodeSyncMessage(fromHex(hex)), "our message");
    }
  }
}

function sameFields(ours, js, what) {
  checkSame(ours.heads.join(","), js.heads.join(","), `${what} heads`);
  checkSame(ours.need.join(","), js.need.join(","), `${what} need`);
  checkSame(ours.have.length, js.have.length, `${what} have count`);
  ours.have.forEach((h, i) => {
    checkSame(h.last_sync.join(","), js.have[i].lastSync.join(","), `${what} have lastSync`);
    checkSame(h.bloom, toHex(js.have[i].bloom), `${what} have bloom`);
  });
  checkSame(ours.changes.join(","), js.changes.map(toHex).join(","), `${what} changes`);
}

const isDocumentChunk = (hex) => hex.startsWith("856f4a83") && hex.slice(16, 18) === "00";

const suite = new Suite("sync");

const starts = [
  // name, base changes, JS-only changes, our-only changes
  ["both empty", [], 0, 0],
  ["JS has everything, ours empty", [], 25, 0],
  ["ours has everything, JS empty", [], 0, 25],
  ["identical documents", BASE, 0, 0],
  ["diverged: both edited concurrently", BASE, 12, 9],
  ["ours far behind", BASE, 400, 1],
  ["JS far behind", BASE, 1, 400],
];
for (const [name, base, jsCount, ourCount] of starts) {
  for (const oursFirst of [true, false]) {
    suite.case(`${name} (${oursFirst ? "ours" : "JS"} speaks first)`, async () => {
      const pair = new Pair();
      if (base.length === 0 && jsCount + ourCount > 0) {
        // Unrelated histories: each side starts its own document.
        await peer.call({ cmd: "new", doc: "ours", actor: OUR_ACTOR });
        if (jsCount) await pair.editJs([[put(["text"], make("text"))], ...edits("js", jsCount - 1)]);
        if (ourCount) await pair.editOurs([[put(["text"], make("text"))], ...edits("ours", ourCount - 1)]);
      } else {
        await pair.start(base);
        await pair.editJs(edits("js", jsCount));
        await pair.editOurs(edits("ours", ourCount));
      }
      await pair.sync({ oursFirst });
      await pair.expectConverged(name);
      await pair.checkMessages();
      // Later edits on both sides travel in the same session.
      await pair.editJs(puts("js-later", 2));
      await pair.editOurs(puts("ours-later", 3));
      await pair.sync({ oursFirst });
      await pair.expectConverged(`${name}, later edits`);
      await pair.checkMessages();
    });
  }
}

suite.case("JS sends a whole document to an empty peer; ours loads it", async () => {
  const pair = new Pair();
  await peer.call({ cmd: "new", doc: "ours", actor: OUR_ACTOR });
  await pair.editJs([[put(["text"], make("text"))], ...edits("js", 60)]);
  await pair.sync({ oursFirst: true });
  await pair.expectConverged("whole document");
  const blobs = [];
  for (const message of pair.jsMessages) {
    const decoded = await peer.call({ cmd: "decode_message", doc: "-", data: toHex(message) });
    if (decoded.version === 2) blobs.push(...decoded.changes);
  }
  check(blobs.some(isDocumentChunk), `no V2 message carried a document chunk (${blobs.length} V2 blobs)`);
});

suite.case("messages lost mid-exchange: both sides reconnect and still converge", async () => {
  let stuck = 0;
  for (let lost = 0; lost < 6; lost++) {
    const pair = new Pair();
    await pair.start(BASE);
    await pair.editJs(edits("js", 15));
    await pair.editOurs(edits("ours", 15));
    await pair.sync({ drop: (i) => i === lost || i === lost + 2 });
    const ours = await peer.state("ours");
    if (ours.heads.join(",") !== jsState(pair.js).heads.join(",")) stuck++;
    await pair.reconnect();
    await pair.sync({ oursFirst: lost % 2 === 0 });
    await pair.expectConverged(`lost message ${lost}`);
  }
  check(stuck > 0, "no lost message ever left the sides apart: the case tests nothing");
});

suite.case("second session starts from the persisted states and sends only the new change", async () => {
  const pair = new Pair();
  await pair.start(BASE);
  await pair.editJs(edits("js", 30));
  await pair.sync();
  await pair.reconnect();
  await pair.editOurs(edits("ours", 1));
  pair.ourMessages = [];
  pair.jsMessages = [];
  await pair.sync();
  await pair.expectConverged("second session");
  let sentChanges = 0;
  for (const hex of pair.ourMessages) sentChanges += A.decodeSyncMessage(fromHex(hex)).changes.length;
  checkSame(sentChanges, 1, "change blobs ours sent in the second session");
});

suite.case("Bloom filters equal the JS ones for the same change hashes", async () => {
  for (const count of [1, 2, 3, 7, 10, 64, 257, 1000]) {
    let doc = A.init({ actor: JS_ACTOR });
    for (let i = 0; i < count; i++) doc = A.change(doc, { time: T + i }, (d) => { d[`k${i}`] = i; });
    const [, message] = A.generateSyncMessage(doc, A.initSyncState());
    const have = A.decodeSyncMessage(message).have;
    checkSame(have.length, 1, `${count} changes: have entries`);
    const hashes = A.getAllChanges(doc).map((c) => A.decodeChange(c).hash);
    const ours = await peer.call({ cmd: "bloom", doc: "-", hashes });
    checkSame(ours.data, toHex(have[0].bloom), `Bloom filter of ${count} changes`);
  }
});

suite.case("our messages are rejected by neither side; garbage is an error on ours", async () => {
  for (const data of ["", "44", "42ff", "4201aabb", "43000000000503"]) {
    const reply = await peer.try({ cmd: "decode_message", doc: "-", data });
    check(!reply.ok, `decoding ${JSON.stringify(data)} should fail`);
  }
  await peer.call({ cmd: "new", doc: "victim", actor: OUR_ACTOR });
  await peer.call({ cmd: "change", doc: "victim", ops: [put(["x"], 1)], time: T });
  const before = await peer.state("victim");
  const reply = await peer.try({ cmd: "receive", doc: "victim", message: "42010203" });
  check(!reply.ok, "a garbage message is an error");
  checkSame((await peer.state("victim")).heads.join(","), before.heads.join(","), "heads after garbage");
});

await suite.run();
await peer.close();
