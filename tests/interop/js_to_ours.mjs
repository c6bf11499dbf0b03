// Documents written by the JS package load in our library with the same content and heads, in
// every form JS writes them (save() with and without compressed columns, change chunks,
// compressed change chunks, a snapshot plus incremental saves); our save() of them loads back
// in JS with the same heads and content.
// usage: node js_to_ours.mjs AM_PEER
import * as A from "@automerge/automerge";
import { firstDifference, fromHex, jsState, toHex } from "./lib/canon.mjs";
import { compressChange } from "./lib/chunks.mjs";
import { Suite, check, checkSame } from "./lib/harness.mjs";
import { Peer } from "./lib/peer.mjs";
import { Rng } from "./lib/rng.mjs";

const peer = new Peer(process.argv[2]);
const T = 1700000000;
const concat = (chunks) => new Uint8Array(Buffer.concat(chunks.map((c) => Buffer.from(c))));

const WORDS = ["alpha", "beta", "γάμμα", "délta", "👍", "e\u0301", "日本", "", "x"];

// One random edit of a document shaped {map, list, text, counter, ...}.
function randomEdit(d, rng) {
  const choice = rng.int(9);
  const listLength = d.list.length;
  const textLength = d.text.length;
  switch (choice) {
    case 0: d.map[`k${rng.int(20)}`] = rng.pick([rng.int(1000) - 500, new A.Uint(rng.int(1e6)), new A.Float64(rng.int(9))]); break;
    case 1: d.map[`s${rng.int(5)}`] = new A.RawString(rng.pick(WORDS)); break;
    case 2: A.insertAt(d.list, rng.int(listLength + 1), rng.pick([1.25, null, true, rng.int(99), new Date(T * 1000 + rng.int(1e6)), new Uint8Array([rng.int(256)])])); break;
    case 3: if (listLength) A.deleteAt(d.list, rng.int(listLength)); break;
    case 4: { const s = rng.int(textLength + 1); A.splice(d, ["text"], s, 0, rng.pick(WORDS)); break; }
    case 5: if (textLength > 2) { const s = rng.int(textLength - 1); A.splice(d, ["text"], s, rng.int(3), ""); } break;
    case 6: d.counter.increment(rng.int(11) - 5); break;
    case 7: delete d.map[`k${rng.int(20)}`]; break;
    case 8: d.map.nested = { when: new Date(T * 1000), n: rng.int(10), list: [new A.RawString("a"), "text in a list"] }; break;
  }
}

function baseDoc(actor) {
  return A.change(A.init({ actor }), { time: T }, (d) => {
    d.map = {};
    d.list = [];
    d.text = "";
    d.counter = new A.Counter(0);
  });
}

function manyEdits(actor, changes, seed) {
  const rng = new Rng(seed);
  let doc = baseDoc(actor);
  for (let i = 0; i < changes; i++) {
    doc = A.change(doc, { time: T + i, message: i % 7 === 0 ? `edit ${i}` : undefined }, (d) => {
      for (let k = 1 + rng.int(4); k > 0; k--) randomEdit(d, rng);
    });
  }
  return doc;
}

function threeActors(rounds, seed) {
  const rng = new Rng(seed);
  const docs = [baseDoc("aaaa0001")];
  docs.push(A.clone(docs[0], { actor: "bbbb0002" }), A.clone(docs[0], { actor: "cccc0003" }));
  for (let round = 0; round < rounds; round++) {
    for (let i = 0; i < 3; i++) {
      docs[i] = A.change(docs[i], { time: T + round }, (d) => {
        for (let k = 1 + rng.int(3); k > 0; k--) randomEdit(d, rng);
      });
    }
    const from = rng.int(3), to = (from + 1 + rng.int(2)) % 3;
    docs[to] = A.merge(docs[to], docs[from]);
  }
  return A.merge(A.merge(docs[0], docs[1]), docs[2]);
}

function marksDoc() {
  let doc = A.from({ text: "Hello bold and italic world 👋" }, { actor: "aa01" });
  doc = A.change(doc, { time: T }, (d) => {
    A.mark(d, ["text"], { start: 6, end: 10, expand: "after" }, "bold", true);
    A.mark(d, ["text"], { start: 15, end: 21, expand: "both" }, "italic", "yes");
    A.mark(d, ["text"], { start: 0, end: 5, expand: "none" }, "link", "https://example.org");
  });
  return A.change(doc, { time: T + 1 }, (d) => {
    A.splice(d, ["text"], 7, 0, "very ");
    A.unmark(d, ["text"], { start: 0, end: 2, expand: "none" }, "link");
  });
}

function largeDoc() {
  let doc = baseDoc("ab12");
  doc = A.change(doc, { time: T }, (d) => {
    const items = [];
    for (let i = 0; i < 3000; i++) items.push(i % 5 ? i * 31 : new A.RawString(`row ${i}`));
    A.insertAt(d.list, 0, ...items);
    A.splice(d, ["text"], 0, 0, "The quick brown fox jumps over the lazy dog. ".repeat(400));
  });
  return A.change(doc, { time: T + 1 }, (d) => { A.deleteAt(d.list, 100, 500); A.splice(d, ["text"], 50, 2000, "✂"); });
}

// Saves made while the document grew: a snapshot, then each later batch of changes.
function incrementalSaves(seed) {
  const rng = new Rng(seed);
  let doc = baseDoc("dd04");
  const chunks = [A.save(doc)];
  for (let i = 0; i < 40; i++) {
    doc = A.change(doc, { time: T + i }, (d) => randomEdit(d, rng));
    if (i % 6 === 5) chunks.push(A.saveIncremental(doc));
  }
  chunks.push(A.saveIncremental(doc));
  return { doc, chunks };
}

const documents = [
  ["one change", A.from({ title: "hi", n: 1, s: new A.RawString("raw") }, { actor: "01" })],
  ["many edits by one actor", manyEdits("ee05", 300, 7)],
  ["merges of three actors", threeActors(60, 11)],
  ["text with marks", marksDoc()],
  ["large columns", largeDoc()],
];

const forms = {
  "save()": (doc) => [A.save(doc)],
  "change chunks": (doc) => [concat(A.getAllChanges(doc))],
  // JS writes type-2 chunks only from getCommits, which gives no full history: wrap its
  // change chunks ourselves (JS loads them, checked below).
  "compressed change chunks": (doc) => [concat(A.getAllChanges(doc).map(compressChange))],
};

async function checkLoaded(name, expected, jsDoc) {
  const ours = await peer.state(name);
  checkSame(ours.heads.join(","), expected.heads.join(","), "heads");
  const diff = firstDifference(ours.value, expected.value);
  check(!diff, `content differs (ours vs JS): ${diff}`);
  for (const compress of [true, false]) {
    const saved = fromHex((await peer.call({ cmd: "save", doc: name, compress })).data);
    const back = A.load(saved);
    const again = jsState(back);
    checkSame(again.heads.join(","), expected.heads.join(","), `heads after our save (compress ${compress}) and JS load`);
    const d = firstDifference(again.value, expected.value);
    check(!d, `content after our save (compress ${compress}): ${d}`);
    if (jsDoc) {
      const marks = (doc) => JSON.stringify(A.marks(doc, ["text"]));
      if (typeof jsDoc.text === "string") checkSame(marks(back), marks(jsDoc), "marks after our save");
    }
  }
}

const suite = new Suite("js_to_ours");
for (const [docName, doc] of documents) {
  const expected = jsState(doc);
  for (const [formName, form] of Object.entries(forms)) {
    suite.case(`${docName}, loaded from ${formName}`, async () => {
      const data = concat(form(doc));
      checkSame(jsState(A.load(data)).heads.join(","), expected.heads.join(","), "heads of the input loaded by JS");
      await peer.call({ cmd: "load", doc: "x", data: toHex(data) });
      await checkLoaded("x", expected, doc);
    });
  }
}

suite.case("snapshot plus incremental saves, loaded at once and one by one", async () => {
  const { doc, chunks } = incrementalSaves(5);
  const expected = jsState(doc);
  await peer.call({ cmd: "load", doc: "inc", data: toHex(concat(chunks)) });
  await checkLoaded("inc", expected);
  await peer.call({ cmd: "new", doc: "inc2", actor: "ff" });
  for (const chunk of chunks) await peer.call({ cmd: "load_incremental", doc: "inc2", data: toHex(chunk) });
  await checkLoaded("inc2", expected);
  // Loading the same chunks again changes nothing.
  for (const chunk of chunks) await peer.call({ cmd: "load_incremental", doc: "inc2", data: toHex(chunk) });
  await checkLoaded("inc2", expected);
});

suite.case("change chunks applied out of order wait for their deps", async () => {
  const doc = manyEdits("0a0b", 30, 3);
  const changes = A.getAllChanges(doc).map(toHex);
  await peer.call({ cmd: "new", doc: "ooo", actor: "ff" });
  await peer.call({ cmd: "apply_changes", doc: "ooo", changes: changes.slice(10) });
  const waiting = await peer.state("ooo");
  check(waiting.missing.length > 0, "missing deps reported while changes wait");
  await peer.call({ cmd: "apply_changes", doc: "ooo", changes: changes.slice(0, 10).reverse() });
  await checkLoaded("ooo", jsState(doc));
});

suite.case("damaged files are refused as JS refuses them", async () => {
  const good = A.save(documents[1][1]);
  const bad = [
    good.slice(0, good.length - 1),
    good.slice(0, 20),
    Uint8Array.from(good, (x, i) => (i === 40 ? x ^ 1 : x)),
    concat([good, new Uint8Array([0x85, 0x6f, 0x4a])]),
  ];
  for (const data of bad) {
    let jsRefused = false;
    try { A.load(data); } catch { jsRefused = true; }
    const reply = await peer.try({ cmd: "load", doc: "bad", data: toHex(data) });
    checkSame(!reply.ok, jsRefused, `refused a damaged file of ${data.length} bytes`);
  }
});

await suite.run();
await peer.close();
