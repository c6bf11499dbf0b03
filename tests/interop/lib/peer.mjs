// Talks to am_peer (our library behind a JSON-lines pipe) from node.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { parseJson, toJson } from "./json_big.mjs";

export class Peer {
  constructor(program) {
    this.child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
    this.waiting = [];
    this.exited = null;
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      const next = this.waiting.shift();
      if (next) next.resolve(parseJson(line));
    });
    this.child.on("exit", (code, signal) => {
      this.exited = `am_peer exited (code ${code}, signal ${signal})`;
      for (const w of this.waiting.splice(0)) w.reject(new Error(this.exited));
    });
    this.child.on("error", (e) => {
      this.exited = `am_peer failed to start: ${e.message}`;
      for (const w of this.waiting.splice(0)) w.reject(new Error(this.exited));
    });
  }

  // The reply to one request; throws when the request failed.
  async call(request) {
    const reply = await this.try(request);
    if (!reply.ok) throw new Error(`${request.cmd} ${request.doc}: ${reply.error}`);
    return reply;
  }

  // The reply, failed or not.
  try(request) {
    if (this.exited) return Promise.reject(new Error(this.exited));
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(toJson(request) + "\n");
    });
  }

  async state(doc) {
    const reply = await this.call({ cmd: "state", doc });
    return { value: reply.value, heads: [...reply.heads].sort(), missing: reply.missing };
  }

  close() {
    this.child.stdin.end();
    return new Promise((resolve) => {
      if (this.exited) resolve();
      else this.child.on("exit", () => resolve());
    });
  }
}
