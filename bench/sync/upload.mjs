// Puts a saved document on a sync server through the JS automerge-repo client:
//   node upload.mjs ws://127.0.0.1:PORT FILE
// Prints "id <document id>" and "heads <hex,hex,...>" once the server has taken the whole
// document in: it reported our heads back, and a second, fresh client fetched it with them.
import fs from "node:fs"
import { dirname, join } from "node:path"
import { fileURLToPath, pathToFileURL } from "node:url"

const interop = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "interop", "node_modules", "@automerge")
const load = (path) => import(pathToFileURL(join(interop, path)))
const { Repo, decodeHeads } = await load("automerge-repo/dist/entrypoints/fullfat.js")
const { WebSocketClientAdapter } = await load("automerge-repo-network-websocket/dist/index.js")

const [url, file] = process.argv.slice(2)
if (!url || !file) {
  console.error("usage: node upload.mjs URL FILE")
  process.exit(2)
}
const log = (text) => console.error(`upload: ${((performance.now() - started) / 1000).toFixed(1)} s: ${text}`)
const started = performance.now()
const sameHeads = (a, b) => [...a].sort().join(",") === [...b].sort().join(",")

const repo = new Repo({ network: [new WebSocketClientAdapter(url, 1000)] })
const handle = repo.import(fs.readFileSync(file))
await handle.whenReady()
const heads = handle.heads()
log(`imported ${handle.documentId} (${heads.length} heads), waiting for the server to hold it`)

// The server reports the heads it holds through the sync state, keyed by its storage id.
await new Promise((resolve) => {
  const check = () => {
    for (const { storageId } of Object.values(repo.peerMetadataByPeerId)) {
      const info = storageId && handle.getSyncInfo(storageId)
      if (info && sameHeads(info.lastHeads, heads)) return resolve()
    }
    setTimeout(check, 200)
  }
  check()
})
log("the server acknowledged our heads")

// A fresh client must find the same document there. It asks only once connected: its adapter
// gives up waiting for the server after a second (and the server may still be busy storing
// what it took in), after which a find reports the document unavailable.
const connected = (repo) => new Promise((resolve) => repo.networkSubsystem.once("peer", resolve))
for (;;) {
  const reader = new Repo({ network: [new WebSocketClientAdapter(url, 1000)] })
  await connected(reader)
  try {
    const found = await reader.find(handle.url)
    if (sameHeads(found.heads(), heads)) break
    log("a fresh client found other heads; trying again")
  } catch (e) {
    log(`a fresh client could not find it yet (${e.message})`)
  }
  await new Promise((r) => setTimeout(r, 2000))
}
log("a fresh client found it")
console.log(`id ${handle.documentId}`)
console.log(`heads ${decodeHeads(heads).join(",")}`)
await repo.shutdown()
process.exit(0)
