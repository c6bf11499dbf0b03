// The JS automerge-repo client's first sync of a document through a sync server into a fresh
// store (a new folder for its file storage):
//   node first_sync.mjs ws://127.0.0.1:PORT DOCUMENT_ID HEX_HEAD,HEX_HEAD,... STORE_DIR
// Prints "ms <wall> cpu_ms <user+sys> rss_kb <peak resident>", wall and CPU time counted from
// creating the Repo to holding a document with exactly those heads, flushed to its storage
// (node's own start-up is not counted; the peak is the process's).
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"

const interop = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "interop", "node_modules", "@automerge")
const load = (path) => import(pathToFileURL(join(interop, path)))
const { Repo, decodeHeads } = await load("automerge-repo/dist/entrypoints/fullfat.js")
const { WebSocketClientAdapter } = await load("automerge-repo-network-websocket/dist/index.js")
const { NodeFSStorageAdapter } = await load("automerge-repo-storage-nodefs/dist/index.js")

const [url, id, headList, storeDir] = process.argv.slice(2)
if (!url || !id || !headList || !storeDir) {
  console.error("usage: node first_sync.mjs URL DOCUMENT_ID HEADS STORE_DIR")
  process.exit(2)
}
const wanted = headList.split(",").sort().join(",")
const startCpu = process.cpuUsage()
const start = performance.now()
const repo = new Repo({ network: [new WebSocketClientAdapter(url, 100)], storage: new NodeFSStorageAdapter(storeDir) })
// Asked before the connection is up, the repo would report the document unavailable.
await new Promise((resolve) => repo.networkSubsystem.once("peer", resolve))
const handle = await repo.find(`automerge:${id}`)
while (decodeHeads(handle.heads()).sort().join(",") !== wanted) await new Promise((r) => setTimeout(r, 1))
await repo.flush()
const elapsed = performance.now() - start
const cpu = process.cpuUsage(startCpu)
const rss = process.resourceUsage().maxRSS
console.log(`ms ${elapsed.toFixed(1)} cpu_ms ${((cpu.user + cpu.system) / 1000).toFixed(1)} rss_kb ${rss}`)
await repo.shutdown()
process.exit(0)
