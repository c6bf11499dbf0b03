// Helpers for tests that run the automerge-repo sync server and our sync_party programs.
import { spawn } from "node:child_process"
import net from "node:net"
import path from "node:path"
import readline from "node:readline"
import { fileURLToPath } from "node:url"

const here = path.dirname(fileURLToPath(import.meta.url))
const interopDir = path.resolve(here, "..")

export function log(...args) {
  console.log(`[${new Date().toISOString().slice(11, 23)}]`, ...args)
}

// Polls `condition` every 20 ms until it is true; fails after `ms` with `what`.
export async function waitFor(what, condition, ms = 30000) {
  const deadline = Date.now() + ms
  for (;;) {
    if (await condition()) return
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 20))
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.listen({ port: 0, host: "127.0.0.1" }, () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
    server.on("error", reject)
  })
}

// The pinned sync server on 127.0.0.1:`port`, storing in `dataDir`.
export async function startServer(port, dataDir, cwd) {
  const entry = path.join(interopDir, "node_modules/@automerge/automerge-repo-sync-server/src/index.js")
  const child = spawn(process.execPath, ["-r", path.join(interopDir, "loopback_only.cjs"), entry], {
    cwd,
    env: { ...process.env, PORT: String(port), DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "pipe"],
  })
  let listening = false
  let exited = false
  child.stdout.on("data", (d) => {
    if (String(d).includes("Listening on port")) listening = true
  })
  child.stderr.on("data", (d) => process.stderr.write(`[server] ${d}`))
  child.on("exit", () => (exited = true))
  await waitFor("the sync server to listen", () => listening || exited)
  if (exited) throw new Error("the sync server exited at start")
  return {
    child,
    async stop() {
      if (exited) return
      child.kill("SIGKILL")
      await waitFor("the sync server to exit", () => exited)
    },
  }
}

// A sync_party process: `ask(line)` sends one command and resolves with its JSON answer.
export async function startParty(program, dataDir, url, documentId, name) {
  const args = [dataDir, url]
  if (documentId) args.push(documentId)
  const child = spawn(program, args, { stdio: ["pipe", "pipe", "pipe"] })
  const lines = readline.createInterface({ input: child.stdout })
  const waiting = []
  const early = []
  lines.on("line", (line) => {
    const value = JSON.parse(line)
    const next = waiting.shift()
    if (next) next(value)
    else early.push(value)
  })
  child.stderr.on("data", (d) => process.stderr.write(`[${name}] ${d}`))
  let exited = false
  child.on("exit", () => (exited = true))
  const nextLine = () => (early.length ? Promise.resolve(early.shift()) : new Promise((r) => waiting.push(r)))
  const first = await nextLine()
  return {
    documentId: first.document_id,
    async ask(command) {
      if (exited) throw new Error(`${name} has exited`)
      child.stdin.write(command + "\n")
      return nextLine()
    },
    async quit() {
      if (exited) return
      child.stdin.write("quit\n")
      await waitFor(`${name} to exit`, () => exited)
    },
  }
}

// Every message text in a chat document (JS view).
export function jsTexts(doc) {
  if (!doc || !doc.messages) return []
  return Object.values(doc.messages).flatMap((list) => list.map((m) => String(m.text)))
}

export function hasAll(texts, wanted) {
  return wanted.every((t) => texts.includes(t))
}
