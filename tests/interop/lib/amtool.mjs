// Runs the amtool program.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { toJson } from "./json_big.mjs";

export class Amtool {
  constructor(program) {
    this.program = program;
    this.dir = mkdtempSync(join(tmpdir(), "amtool-interop-"));
    // Set KEEP_INTEROP_FILES=1 to keep the built files for a look after a failure.
    if (!process.env.KEEP_INTEROP_FILES) process.on("exit", () => rmSync(this.dir, { recursive: true, force: true }));
  }

  path(name) {
    return join(this.dir, name);
  }

  run(...args) {
    return execFileSync(this.program, args, { encoding: "utf8", maxBuffer: 1 << 28 });
  }

  // Exit status and output of a run that may fail.
  runRaw(...args) {
    const r = spawnSync(this.program, args, { encoding: "utf8" });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr };
  }

  build(name, script) {
    const opsFile = this.path(`${name}.ops.json`);
    const out = this.path(`${name}.automerge`);
    writeFileSync(opsFile, toJson(script));
    this.run("build", opsFile, out);
    return out;
  }
}
