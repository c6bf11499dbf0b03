// Documents built by our library (through amtool) load in the JS package with the same content,
// conflicts, heads and changes; JS re-saves them and loads them again (its writer is strict, so
// this proves our encoding is the canonical one); and the same edits made in JS give the very
// same change hashes.
// usage: node ours_to_js.mjs AMTOOL
import * as A from "@automerge/automerge";
import { readFileSync, writeFileSync } from "node:fs";
import { Amtool } from "./lib/amtool.mjs";
import { firstDifference, jsState, toHex } from "./lib/canon.mjs";
import { Suite, check, checkSame } from "./lib/harness.mjs";
import { jsBuild } from "./lib/js_ops.mjs";
import { parseJson } from "./lib/json_big.mjs";

const amtool = new Amtool(process.argv[2]);
const T = 1700000000;
const a = "aa01", b = "bb02", c = "cc03";
const put = (path, value) => ({ op: "put", path, value });
const ins = (path, value) => ({ op: "insert", path, value });
const del = (path) => ({ op: "delete", path });
const inc = (path, by) => ({ op: "increment", path, by });
const text = (path, pos, count, t) => ({ op: "splice_text", path, pos, delete: count, text: t });
const make = (type) => ({ make: type });

const cases = [
  {
    // Large saves compress each big column in two parts on two threads, joined into one stream.
    name: "a document large enough to compress on two threads",
    script: [
      { actor: a, time: T, ops: [
        put(["notes"], make("text")), text(["notes"], 0, 0, "the layout of the release notes and what comes next ".repeat(1500)),
        ...Array.from({ length: 2000 }, (_, i) => put([`key ${i}`], `value number ${i * 7919}`)),
      ] },
    ],
  },
  {
    name: "empty document",
    exactBytes: true,
    script: [],
  },
  {
    name: "nested maps and lists",
    exactBytes: true,
    script: [
      { actor: a, time: T, message: "nested", ops: [
        put(["config"], make("map")), put(["config", "title"], "Orvo"), put(["config", "limits"], make("map")),
        put(["config", "limits", "max"], 10), put(["items"], make("list")), ins(["items", 0], "milk"),
        ins(["items", 1], make("map")), put(["items", 1, "name"], "eggs"), ins(["items", 2], make("list")),
        ins(["items", 2, 0], 1), ins(["items", 2, 1], make("text")), text(["items", 2, 1], 0, 0, "deep"),
        ins(["items", 0], true), put(["zeta"], make("list")), put(["Ä"], "non-ascii key"), put(["10"], 10), put(["9"], 9),
      ] },
      { time: T + 1, ops: [put(["items", 2, "count"], 2), put(["items", 0], false), put(["config", "limits"], make("list"))] },
    ],
  },
  {
    name: "text with multi-byte characters and emoji",
    script: [
      { actor: a, time: T, ops: [put(["note"], make("text")), text(["note"], 0, 0, "héllo wörld € 👍🏽 e\u0301 日本語 🇫🇷")] },
      { time: T + 1, ops: [text(["note"], 1, 1, "e"), text(["note"], 14, 2, "👋"), text(["note"], 0, 0, "😀")] },
      { time: T + 2, ops: [put(["title"], make("text")), text(["title"], 0, 0, "x"), text(["title"], 1, 0, "𝄞y"), text(["title"], 0, 1, "")] },
    ],
  },
  {
    name: "deletes in maps, lists and text",
    exactBytes: true,
    script: [
      { actor: a, time: T, ops: [put(["k1"], 1), put(["k2"], 2), put(["list"], make("list")), ins(["list", 0], "a"),
        ins(["list", 1], "b"), ins(["list", 2], "c"), ins(["list", 3], "d"), put(["t"], make("text")), text(["t"], 0, 0, "abcdef")] },
      { time: T + 1, ops: [del(["k1"]), del(["list", 1]), del(["list", 2]), text(["t"], 1, 3, "")] },
      { time: T + 2, ops: [put(["k1"], "again"), ins(["list", 0], "z"), del(["list", 2]), del(["k2"])] },
      { time: T + 3, ops: [put(["k3"], 3), del(["k3"])] },
    ],
  },
  {
    name: "list splices",
    exactBytes: true,
    script: [
      { actor: a, time: T, ops: [put(["list"], make("list")), { op: "splice", path: ["list"], pos: 0, delete: 0, values: [1, 2, 3, 4, 5] }] },
      { time: T + 1, ops: [{ op: "splice", path: ["list"], pos: 1, delete: 2, values: [7, "x", { f64: 1.5 }, null, true] }] },
      { time: T + 2, ops: [{ op: "splice", path: ["list"], pos: 5, delete: 2 }, { op: "splice", path: ["list"], pos: 0, delete: 0, values: ["front"] }] },
    ],
  },
  {
    name: "counters",
    script: [
      { actor: a, time: T, ops: [put(["clicks"], { counter: 3 }), put(["list"], make("list")), ins(["list", 0], { counter: -5 })] },
      { time: T + 1, ops: [inc(["clicks"], 2), inc(["clicks"], -10), inc(["list", 0], 7)] },
      { actor: b, merge: [a], time: T + 2, ops: [inc(["clicks"], 100)] },
      { actor: a, time: T + 2, ops: [inc(["clicks"], 1000)] },
    ],
  },
  {
    name: "every scalar type",
    exactBytes: true,
    script: [
      { actor: a, time: T, ops: [
        put(["null"], null), put(["true"], true), put(["false"], false),
        put(["int0"], 0), put(["int-1"], -1), put(["int63"], 63), put(["int64"], 64), put(["int-64"], -64),
        put(["int-65"], -65), put(["intmax"], 9007199254740991), put(["intmin"], -9007199254740991),
        put(["uint0"], { uint: 0 }), put(["uint"], { uint: 4294967296 }),
        put(["f64"], { f64: 1.5 }), put(["f64int"], { f64: 2 }), put(["f64neg"], { f64: -0.25 }), put(["f64big"], { f64: 1e300 }),
        put(["f64inf"], { f64: "Infinity" }), put(["f64-inf"], { f64: "-Infinity" }),
        put(["str"], "plain"), put(["strempty"], ""), put(["strutf8"], "ünï 👍"),
        put(["bytes"], { bytes: "01ff00" }), put(["bytesempty"], { bytes: "" }),
        put(["ts"], { timestamp: 1700000000000 }), put(["ts0"], { timestamp: 0 }), put(["tsneg"], { timestamp: -86400000 }),
        put(["counter0"], { counter: 0 }), put(["list"], make("list")),
        ins(["list", 0], null), ins(["list", 1], { uint: 7 }), ins(["list", 2], { f64: 0.1 }), ins(["list", 3], { bytes: "ab" }),
        ins(["list", 4], { timestamp: 5 }), ins(["list", 5], "s"), ins(["list", 6], -300),
      ] },
    ],
  },
  {
    name: "64-bit extremes and NaN (JS writes neither)",
    script: [
      { actor: a, time: T, ops: [put(["imax"], 9223372036854775807n), put(["imin"], -9223372036854775808n),
        put(["umax"], { uint: 18446744073709551615n }), put(["nan"], { f64: "NaN" })] },
    ],
    jsCannotBuild: true,
    jsCannotDecode: true, // decodeChange throws on integers past 2^53
  },
  {
    name: "a value type this library does not know",
    script: [{ actor: a, time: T, ops: [put(["future"], { unknown: { type: 10, bytes: "c0ffee" } })] }],
    jsCannotBuild: true,
  },
  {
    name: "two actors with concurrent conflicting puts",
    script: [
      { actor: a, time: T, ops: [put(["title"], "base"), put(["list"], make("list")), ins(["list", 0], "x"),
        put(["text"], make("text")), text(["text"], 0, 0, "ab"), put(["gone"], 1), put(["nested"], make("map"))] },
      { actor: b, merge: [a], time: T + 1, ops: [put(["title"], "from b"), put(["list", 0], "b"), ins(["list", 1], "b1"),
        text(["text"], 1, 0, "B"), del(["gone"]), put(["obj"], make("list")), ins(["obj", 0], "b's"), put(["nested", "k"], { uint: 2 })] },
      { actor: a, time: T + 1, ops: [put(["title"], "from a"), put(["list", 0], "a"), ins(["list", 1], "a1"),
        text(["text"], 1, 0, "A"), put(["gone"], 2), put(["obj"], make("map")), put(["obj", "who"], "a"), put(["nested", "k"], { f64: 2.5 })] },
      { actor: c, merge: [a], time: T + 2, ops: [put(["title"], "from c"), put(["nested", "k"], { counter: 1 })] },
    ],
  },
  {
    name: "conflict resolved by a later put after merge",
    script: [
      { actor: a, time: T, ops: [put(["k"], "a")] },
      { actor: b, time: T, ops: [put(["k"], "b")] },
      { actor: a, merge: [b], time: T + 1, ops: [put(["k"], "resolved")] },
    ],
  },
  {
    name: "messages and times",
    script: [
      { actor: a, time: 0, message: "", ops: [put(["x"], 1)] },
      { time: -5, message: "ünïcode 👍 message", ops: [put(["x"], 2)] },
      { time: 4102444800, message: "far future", ops: [put(["x"], 3)] },
    ],
  },
  {
    name: "large columns (compressed in save) and many changes",
    script: (() => {
      const script = [{ actor: a, time: T, ops: [put(["list"], make("list")), put(["text"], make("text")),
        text(["text"], 0, 0, "lorem ipsum dolor sit amet ".repeat(80))] }];
      const ops = [];
      for (let i = 0; i < 400; i++) ops.push(ins(["list", i], i % 3 === 0 ? `item ${i}` : i * 7919));
      script.push({ time: T + 1, ops });
      for (let i = 0; i < 150; i++) {
        script.push({ actor: i % 2 ? a : b, merge: [i % 2 ? b : a], time: T + 2 + i,
          ops: [put([`key${i % 17}`], i), text(["text"], i * 3, 1, "Ω"), del(["list", i])] });
      }
      return script;
    })(),
  },
];

function changeLines(doc) {
  return A.getAllChanges(doc).map((bytes) => {
    const c = A.decodeChange(bytes);
    return `${c.hash} ${c.actor} ${c.seq} ${c.deps.length ? [...c.deps].sort().join(",") : "-"} ${c.ops.length}`;
  }).sort();
}

const suite = new Suite("ours_to_js");
for (const testCase of cases) {
  suite.case(testCase.name, () => {
    const file = amtool.build(testCase.name.replace(/\W+/g, "_"), testCase.script);
    const bytes = new Uint8Array(readFileSync(file));
    const ours = {
      value: parseJson(amtool.run("dump", "--conflicts", file)),
      heads: amtool.run("heads", file).split("\n").filter(Boolean).sort(),
    };
    const oursChanges = amtool.run("changes", file).split("\n").filter(Boolean).sort();

    const loaded = A.load(bytes);
    const theirs = jsState(loaded);
    const diff = firstDifference(ours.value, theirs.value);
    check(!diff, `content differs (ours vs JS): ${diff}`);
    checkSame(ours.heads.join(","), theirs.heads.join(","), "heads");
    if (!testCase.jsCannotDecode) checkSame(oursChanges.join("\n"), changeLines(loaded).join("\n"), "changes");

    // Automerge.getConflicts agrees on every conflicted root key.
    for (const [key, value] of Object.entries(ours.value)) {
      if (!(value && typeof value === "object" && Array.isArray(value.conflicts))) continue;
      checkSame(value.conflicts.length, Object.keys(A.getConflicts(loaded, key) ?? {}).length, `conflicts at ${key}`);
    }

    // JS re-encodes every change canonically on save; a load of that checks the heads again.
    const resaved = A.load(A.save(loaded));
    check(!firstDifference(theirs, jsState(resaved)), "JS load -> save -> load changed the document");

    if (!testCase.jsCannotBuild) {
      const twin = jsBuild(testCase.script);
      checkSame(ours.heads.join(","), [...A.getHeads(twin)].sort().join(","), "heads of the same edits made in JS");
      if (testCase.exactBytes) checkSame(toHex(bytes), toHex(A.save(twin)), "saved bytes");
    }
  });
}

suite.case("amtool merge equals Automerge.merge", () => {
  const base = [{ actor: a, time: T, ops: [put(["list"], make("list")), ins(["list", 0], "base"), put(["t"], make("text")), text(["t"], 0, 0, "0123")] }];
  const left = [...base, { actor: a, time: T + 1, ops: [ins(["list", 0], "left"), put(["who"], "left"), text(["t"], 2, 0, "L")] }];
  const right = [...base, { actor: b, merge: [a], time: T + 1, ops: [ins(["list", 1], "right"), put(["who"], "right"), text(["t"], 2, 1, "R")] }];
  const out = amtool.path("merged.automerge");
  amtool.run("merge", amtool.build("left", left), amtool.build("right", right), out);
  const ours = { value: parseJson(amtool.run("dump", "--conflicts", out)), heads: amtool.run("heads", out).split("\n").filter(Boolean).sort() };
  const theirs = jsState(A.merge(jsBuild(left), jsBuild(right)));
  const diff = firstDifference(ours, theirs);
  check(!diff, `merge differs: ${diff}`);
});

suite.case("amtool dump of a snapshot with appended change chunks", () => {
  let doc = A.from({ n: 1 }, { actor: a });
  const snapshot = A.save(doc);
  doc = A.change(doc, { time: T }, (d) => { d.n = 2; d.s = new A.RawString("later"); });
  const file = amtool.path("appended.automerge");
  writeFileSync(file, Buffer.concat([snapshot, A.saveIncremental(doc)]));
  checkSame(JSON.stringify(parseJson(amtool.run("dump", file))), JSON.stringify({ n: 2, s: "later" }), "dump");
  checkSame(amtool.run("heads", file).trim(), A.getHeads(doc)[0], "heads");
});

suite.case("amtool reports bad input on one line and exits 1", () => {
  const good = A.save(A.from({ n: 1 }, { actor: a }));
  const corrupt = Uint8Array.from(good);
  corrupt[corrupt.length - 1] ^= 0xff;
  const inputs = {
    "missing.automerge": null,
    "corrupt.automerge": corrupt,
    "truncated.automerge": good.slice(0, good.length - 3),
    "notjson.json": new TextEncoder().encode("[{"),
    "badop.json": new TextEncoder().encode(JSON.stringify([{ actor: a, ops: [{ op: "put", path: ["x", "y"], value: 1 }] }])),
    "badvalue.json": new TextEncoder().encode(JSON.stringify([{ actor: a, ops: [{ op: "put", path: ["x"], value: { uint: -1 } }] }])),
  };
  for (const [name, data] of Object.entries(inputs)) if (data) writeFileSync(amtool.path(name), data);
  const runs = [
    ["dump", amtool.path("missing.automerge")],
    ["dump", amtool.path("corrupt.automerge")],
    ["heads", amtool.path("truncated.automerge")],
    ["build", amtool.path("notjson.json"), amtool.path("out1")],
    ["build", amtool.path("badop.json"), amtool.path("out2")],
    ["build", amtool.path("badvalue.json"), amtool.path("out3")],
    ["frobnicate"],
    ["merge", amtool.path("corrupt.automerge")],
  ];
  for (const args of runs) {
    const r = amtool.runRaw(...args);
    checkSame(r.status, 1, `exit status of amtool ${args[0]} ${args[1] ?? ""}`);
    check(r.stdout === "", `amtool ${args[0]} printed to stdout on error`);
    check(/^amtool: .+\n$/.test(r.stderr), `amtool ${args[0]} error is not one line: ${JSON.stringify(r.stderr)}`);
  }
  const help = amtool.runRaw("--help");
  check(help.status === 0 && help.stdout.includes("splice_text"), "--help documents the op format");
});

await suite.run();
