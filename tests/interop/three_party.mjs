// Three parties share one chat document through the pinned sync server: two orvo-chat stores
// (sync_party, each with its own data directory) and one JS automerge-repo client.
//   node three_party.mjs PATH/TO/sync_party
// A message sent from each appears in all three; messages sent while the server is down arrive
// once it is back; after a restart of the server a fresh JS client still finds everything.
import { Repo } from "@automerge/automerge-repo"
import { WebSocketClientAdapter } from "@automerge/automerge-repo-network-websocket"
import fs from "node:fs"
import os from "node:os"
import path from "node:path"
import { freePort, hasAll, jsTexts, log, startParty, startServer, waitFor } from "./lib/sync_harness.mjs"

// The JS client's adapter throws on socket errors other than a refused connection (a known
// fault of this release); the test only needs it to reconnect, which it does.
process.on("uncaughtException", (e) => {
  if (e && (e.code === "ECONNRESET" || e.code === "EPIPE")) log("JS client socket error ignored:", e.code)
  else {
    console.error(e)
    process.exit(1)
  }
})

const program = process.argv[2]
if (!program) throw new Error("usage: node three_party.mjs SYNC_PARTY")
const root = fs.mkdtempSync(path.join(os.tmpdir(), "orvo-three-party-"))
const serverData = path.join(root, "server-data")
const port = await freePort()
const url = `ws://127.0.0.1:${port}`
let server = await startServer(port, serverData, root)
let a, b, repo
try {
  a = await startParty(program, path.join(root, "a"), url, null, "a")
  const id = a.documentId
  log("document", id)
  await a.ask("seed Alice")
  await a.ask("send hello from a")
  await waitFor("a to reach the server", async () => (await a.ask("texts")).in_sync)

  repo = new Repo({ network: [new WebSocketClientAdapter(url, 100)] })
  const handle = await repo.find(`automerge:${id}`)
  b = await startParty(program, path.join(root, "b"), url, id, "b")
  const everyone = async (wanted) => {
    const [ta, tb] = [(await a.ask("texts")).texts, (await b.ask("texts")).texts]
    return hasAll(ta, wanted) && hasAll(tb, wanted) && hasAll(jsTexts(handle.doc()), wanted)
  }
  await waitFor("b and JS to have a's message", () => everyone(["hello from a"]))

  const channel = () => Object.keys(handle.doc().messages)[0]
  const jsSend = (text) =>
    handle.change((d) => {
      d.messages[channel()].push({ id: `m_${text.replace(/ /g, "_")}`, author: "u_js", ts: Date.now(), text })
    })
  await a.ask("send second from a")
  await b.ask("send from b")
  jsSend("from js")
  const online = ["hello from a", "second from a", "from b", "from js"]
  await waitFor("every message everywhere", () => everyone(online))
  log("online messages everywhere")

  await server.stop()
  await waitFor("a and b to notice", async () => !(await a.ask("texts")).connected && !(await b.ask("texts")).connected)
  await a.ask("send offline from a")
  await b.ask("send offline from b")
  jsSend("offline from js")
  server = await startServer(port, serverData, root)
  const all = [...online, "offline from a", "offline from b", "offline from js"]
  await waitFor("offline messages everywhere after the server returned", () => everyone(all))
  await waitFor("a and b in sync", async () => (await a.ask("texts")).in_sync && (await b.ask("texts")).in_sync)
  log("offline messages everywhere")

  await a.quit()
  await b.quit()
  repo.shutdown()
  repo = null
  await server.stop()
  server = await startServer(port, serverData, root)
  // A fresh store of ours and a fresh JS client fetch the document from the restarted server.
  const c = await startParty(program, path.join(root, "c"), url, id, "c")
  await waitFor("a fresh store to get everything from the restarted server", async () => hasAll((await c.ask("texts")).texts, all))
  await c.quit()
  // The 0.2.8 server may answer the very first request for a document it still has to load
  // from disk with "unavailable"; a client asks again.
  let again = null
  await waitFor("a fresh JS client to find the document", async () => {
    const fresh = new Repo({ network: [new WebSocketClientAdapter(url, 100)] })
    try {
      again = await fresh.find(`automerge:${id}`)
      return true
    } catch (e) {
      log("JS find:", e.message)
      fresh.shutdown()
      return false
    }
  })
  await waitFor("the fresh JS client to get everything", () => hasAll(jsTexts(again.doc()), all))
  log("the restarted server kept everything")
} finally {
  if (a) await a.quit().catch(() => {})
  if (b) await b.quit().catch(() => {})
  if (repo) repo.shutdown()
  await server.stop()
  fs.rmSync(root, { recursive: true, force: true })
}
log("ok")
process.exit(0)
