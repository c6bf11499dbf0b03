// Runs the document workloads in our library (the automerge_bench program) and in the
// @automerge/automerge package, and prints the times side by side with the ratio ours / JS,
// then the saved sizes. Goal: every time ratio <= 0.5, every size ratio <= 1.05.
// usage: node bench/compare_automerge.mjs path/to/automerge_bench
//   AUTOMERGE_BENCH_N=10000 for a quick run (default 100000; incoming changes are N/10).
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The package is installed (npm ci) in tests/interop, next to the interop tests.
const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "..", "tests", "interop", "package.json"));
const A = require("@automerge/automerge");

const benchProgram = process.argv[2];
if (!benchProgram) {
  console.error("usage: node bench/compare_automerge.mjs path/to/automerge_bench");
  process.exit(1);
}
const N = Number(process.env.AUTOMERGE_BENCH_N) > 0 ? Number(process.env.AUTOMERGE_BENCH_N) : 100000;
const INCOMING = Math.floor(N / 10);
const T = 1700000000;
const textChar = (i) => String.fromCharCode(97 + (i % 26));
// Keys whose byte order is their number order: from() puts keys in sorted order.
const mapKey = (i) => `k${String(i).padStart(7, "0")}`;

// ---- the workloads, as automerge_bench.cpp has them ----
// JS gets its fastest API where it has one (from() for many puts, batched insertAt) while ours
// makes one call per put or insert, so the ratios do not flatter us.
function buildMap() {
  const content = {};
  for (let i = 0; i < N; i++) content[mapKey(i)] = i;
  return A.from(content, { actor: "aa01" });
}

function buildList() {
  return A.change(A.init({ actor: "aa01" }), { time: T }, (d) => {
    d.list = [];
    const list = d.list;
    const batch = 10000;
    for (let start = 0; start < N; start += batch) {
      const items = [];
      for (let i = start; i < Math.min(N, start + batch); i++) items.push(i);
      A.insertAt(list, start, ...items);
    }
  });
}

function buildTextPerChar() {
  let doc = A.change(A.init({ actor: "aa01" }), { time: T }, (d) => { d.text = ""; });
  for (let i = 0; i < N; i++) doc = A.change(doc, { time: T }, (d) => A.splice(d, ["text"], i, 0, textChar(i)));
  return doc;
}

function buildTextBatch() {
  let content = "";
  for (let i = 0; i < N; i++) content += textChar(i);
  return A.change(A.init({ actor: "aa01" }), { time: T }, (d) => {
    d.text = "";
    A.splice(d, ["text"], 0, 0, content);
  });
}

function buildChanges(actor, count) {
  let doc = A.init({ actor });
  for (let i = 0; i < count; i++) doc = A.change(doc, { time: T }, (d) => { d[`key${i % 1000}`] = i; });
  return doc;
}

const workloads = [
  ["map_puts", buildMap, 5],
  ["list_inserts", buildList, 5],
  ["text_per_char", buildTextPerChar, 2],
  ["text_batch", buildTextBatch, 5],
];

// Mean milliseconds per run of `body`; `setup` runs untimed before each.
function time(iterations, body, setup = () => undefined) {
  let total = 0n;
  for (let i = 0; i < iterations; i++) {
    const input = setup();
    const start = process.hrtime.bigint();
    body(input);
    total += process.hrtime.bigint() - start;
  }
  return Number(total) / 1e6 / iterations;
}

function runJs() {
  const times = new Map();
  const sizes = new Map();
  for (const [name, build, iterations] of workloads) {
    process.stderr.write(`js: ${name}\n`);
    times.set(`build ${name}`, time(iterations, build));
    const file = A.save(build());
    let doc = A.load(file);
    // Each save follows one small edit, so no side can hand back the bytes of the previous save.
    let edit = 0;
    let bytes = 0;
    times.set(`save ${name}`, time(5, () => { bytes = A.save(doc).length; }, () => {
      doc = A.change(doc, { time: T }, (d) => { d.edited = ++edit; });
    }));
    times.set(`load ${name}`, time(5, () => A.load(file)));
    sizes.set(name, bytes);
  }
  process.stderr.write("js: incoming changes, merge\n");
  const changes = A.getAllChanges(buildChanges("bb02", INCOMING));
  times.set(`apply ${INCOMING} changes`, time(5, (doc) => A.applyChanges(doc, changes), () => A.init({ actor: "aa01" })));
  const left = A.save(buildChanges("aa01", INCOMING));
  const right = buildChanges("bb02", INCOMING);
  times.set(`merge 2 x ${INCOMING} changes`, time(5, (doc) => A.merge(doc, right), () => A.load(left)));
  return { times, sizes };
}

function runOurs() {
  process.stderr.write(`ours: ${benchProgram}\n`);
  const output = execFileSync(benchProgram, ["--benchmark_format=json"], {
    encoding: "utf8", maxBuffer: 1 << 26, env: { ...process.env, AUTOMERGE_BENCH_N: String(N) }, stdio: ["ignore", "pipe", "inherit"],
  });
  const times = new Map();
  const sizes = new Map();
  const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };
  for (const b of JSON.parse(output).benchmarks) {
    if (b.error_occurred) throw new Error(`${b.name}: ${b.error_message}`);
    const ms = b.real_time * toMs[b.time_unit];
    const kind = b.name.split("/")[0];
    const key = kind === "BM_build" ? `build ${b.label}` : kind === "BM_save" ? `save ${b.label}` : kind === "BM_load" ? `load ${b.label}`
      : kind === "BM_apply_changes" ? `apply ${INCOMING} changes` : `merge 2 x ${INCOMING} changes`;
    times.set(key, ms);
    if (kind === "BM_save") sizes.set(b.label, b.saved_bytes);
  }
  return { times, sizes };
}

const ours = runOurs();
const js = runJs();

const pad = (s, n) => String(s).padEnd(n);
const lpad = (s, n) => String(s).padStart(n);
let allMet = true;
console.log(`\nN = ${N}; times in ms (mean per run); goal: ours / JS <= 0.5\n`);
console.log(`${pad("workload", 30)}${lpad("ours", 12)}${lpad("JS", 12)}${lpad("ours/JS", 10)}`);
for (const [key, theirs] of js.times) {
  const mine = ours.times.get(key);
  const ratio = mine / theirs;
  const met = ratio <= 0.5;
  allMet &&= met;
  console.log(`${pad(key, 30)}${lpad(mine.toFixed(2), 12)}${lpad(theirs.toFixed(2), 12)}${lpad(ratio.toFixed(3), 10)}${met ? "" : "  (goal missed)"}`);
}
console.log(`\nsaved sizes in bytes; goal: ours / JS <= 1.05\n`);
console.log(`${pad("document", 30)}${lpad("ours", 12)}${lpad("JS", 12)}${lpad("ours/JS", 10)}`);
for (const [name, theirs] of js.sizes) {
  const mine = ours.sizes.get(name);
  const ratio = mine / theirs;
  const met = ratio <= 1.05;
  allMet &&= met;
  console.log(`${pad(name, 30)}${lpad(mine, 12)}${lpad(theirs, 12)}${lpad(ratio.toFixed(3), 10)}${met ? "" : "  (goal missed)"}`);
}
console.log(allMet ? "\nevery goal met" : "\nsome goals missed");
