// Debugging aid: builds an `amtool build` script with amtool and with the JS package, then shows
// the first change whose hash differs, with its header and the ops that differ.
// usage: node diff_changes.mjs AMTOOL SCRIPT.json
import * as A from "@automerge/automerge";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsBuild } from "./lib/js_ops.mjs";
import { parseJson } from "./lib/json_big.mjs";

const [amtool, scriptFile] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "diff-changes-"));
const out = join(dir, "ours.automerge");
execFileSync(amtool, ["build", scriptFile, out]);
const ours = A.load(new Uint8Array(readFileSync(out)));
rmSync(dir, { recursive: true, force: true });
const twin = jsBuild(parseJson(readFileSync(scriptFile, "utf8")));

const show = (v) => JSON.stringify(v, (k, x) => (typeof x === "bigint" ? `${x}n` : x instanceof Uint8Array ? Buffer.from(x).toString("hex") : x));
const key = (c) => `${c.actor}:${c.seq}`;
const ourChanges = new Map(A.getAllChanges(ours).map((bytes) => { const c = A.decodeChange(bytes); return [key(c), c]; }));
let differs = false;
for (const bytes of A.getAllChanges(twin)) {
  const js = A.decodeChange(bytes);
  const our = ourChanges.get(key(js));
  if (our && our.hash === js.hash) continue;
  differs = true;
  console.log(`first differing change: ${key(js)}`);
  console.log(`  ours: ${our ? show({ ...our, hash: undefined, ops: undefined }) : "missing"}`);
  console.log(`  js:   ${show({ ...js, hash: undefined, ops: undefined })}`);
  for (let i = 0, shown = 0; our && i < Math.max(our.ops.length, js.ops.length) && shown < 8; i++) {
    if (show(our.ops[i]) === show(js.ops[i])) continue;
    console.log(`  op ${i}\n    ours ${show(our.ops[i])}\n    js   ${show(js.ops[i])}`);
    shown++;
  }
  break;
}
if (!differs) console.log("every change is identical");
process.exitCode = differs ? 1 : 0;
