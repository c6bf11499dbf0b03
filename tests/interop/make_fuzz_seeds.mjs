// Writes the seed corpora of the automerge fuzz targets from documents made by the JS package.
// usage: node make_fuzz_seeds.mjs  (rewrites tests/fuzz/corpus/automerge_*/)
import * as A from "@automerge/automerge";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const corpus = join(dirname(fileURLToPath(import.meta.url)), "..", "fuzz", "corpus");
const T = 1700000000;
const concat = (chunks) => Buffer.concat(chunks.map((c) => Buffer.from(c)));

function write(target, name, bytes) {
  mkdirSync(join(corpus, target), { recursive: true });
  writeFileSync(join(corpus, target, name), bytes);
}

// from() turns Uint and Float64 wrappers into maps (3.5.0): those are put by a change.
let map = A.from({ name: new A.RawString("orvo"), n: 3, ok: true, none: null, f: 1.5,
  when: new Date(T * 1000), raw: new Uint8Array([1, 2, 255]), c: new A.Counter(2), nested: { list: [1, new A.RawString("two")] } },
  { actor: "aa01" });
map = A.change(map, { time: T, message: "edit" }, (d) => { d.u = new A.Uint(9); d.f64 = new A.Float64(2); d.c.increment(5); delete d.ok; A.insertAt(d.nested.list, 1, 1.25); });

let text = A.from({ text: "" }, { actor: "bb02" });
text = A.change(text, { time: T }, (d) => A.splice(d, ["text"], 0, 0, "héllo 👋 wörld e\u0301"));
text = A.change(text, { time: T + 1 }, (d) => {
  A.splice(d, ["text"], 2, 3, "y");
  A.mark(d, ["text"], { start: 0, end: 4, expand: "both" }, "bold", true);
});

let big = A.from({ list: [], text: "" }, { actor: "cc03" });
big = A.change(big, { time: T }, (d) => {
  const items = [];
  for (let i = 0; i < 300; i++) items.push(i * 7);
  A.insertAt(d.list, 0, ...items);
  A.splice(d, ["text"], 0, 0, "lorem ipsum dolor sit amet ".repeat(40));
});

// A change makes the document it was given outdated (they share state): take every file before
// editing further, and branch with clone.
const mapSaved = A.save(map);
const mapChanges = A.getAllChanges(map);
const textSaved = A.save(text);
const textChanges = A.getAllChanges(text);
const bigSaved = A.save(big);
const bigCommit = A.getCommits(big).find((c) => c.bytes[8] === 2).bytes;

let other = A.merge(A.init({ actor: "dd04" }), map);
other = A.change(other, { time: T + 2 }, (d) => { d.n = 4; d.c.increment(-1); });
let mine = A.change(A.clone(map, { actor: "aa01" }), { time: T + 2 }, (d) => { d.n = 5; });
const merged = A.merge(mine, other);

write("automerge_load", "empty.automerge", A.save(A.init({ actor: "00" })));
write("automerge_load", "map.automerge", mapSaved);
write("automerge_load", "text_marks.automerge", textSaved);
write("automerge_load", "compressed.automerge", bigSaved);
write("automerge_load", "conflict.automerge", A.save(merged));
write("automerge_load", "change_chunks.automerge", concat(mapChanges));
write("automerge_load", "snapshot_and_increment.automerge", concat([textSaved, A.saveIncremental(A.change(A.load(textSaved), { time: T + 3 }, (d) => { d.more = 1; }))]));

write("automerge_apply_changes", "one_change", mapChanges[0]);
write("automerge_apply_changes", "two_changes", concat(mapChanges));
write("automerge_apply_changes", "missing_dep", mapChanges[1]);
write("automerge_apply_changes", "text_changes", concat(textChanges));
write("automerge_apply_changes", "compressed_change", bigCommit);
write("automerge_apply_changes", "concurrent_changes", concat(A.getAllChanges(merged)));
