// The JS automerge-repo client's first sync of a document through a sync server:
//   node first_sync.mjs ws://127.0.0.1:PORT DOCUMENT_ID HEAD1,HEAD2,...
// Prints "ms <milliseconds>" from creating the Repo to holding a document with exactly those heads.
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"

const interop = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "interop", "node_modules", "@automerge")
const { Repo } = await import(pathToFileURL(join(interop, "automerge-repo", "dist", "entrypoints", "fullfat.js")))
const { WebSocketClientAdapter } = await import(pathToFileURL(join(interop, "automerge-repo-network-websocket", "dist", "index.js")))

const [url, id, headList] = process.argv.slice(2)
if (!url || !id || !headList) {
  console.error("usage: node first_sync.mjs URL DOCUMENT_ID HEADS")
  process.exit(2)
}
const wanted = headList.split(",").sort().join(",")
const start = performance.now()
const repo = new Repo({ network: [new WebSocketClientAdapter(url, 100)] })
const handle = await repo.find(`automerge:${id}`)
while ([...handle.heads()].sort().join(",") !== wanted) await new Promise((r) => setTimeout(r, 1))
const elapsed = performance.now() - start
console.log(`ms ${elapsed.toFixed(1)}`)
await repo.shutdown?.()
process.exit(0)
