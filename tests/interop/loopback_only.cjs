// Preloaded into processes that open servers for tests: every TCP listen() goes to 127.0.0.1,
// whatever host (or none) the program asked for.
const net = require("net")
const listen = net.Server.prototype.listen
net.Server.prototype.listen = function (...args) {
  const first = args[0]
  if (typeof first === "number" || (typeof first === "string" && /^\d+$/.test(first))) {
    const callback = args.find((a) => typeof a === "function")
    return listen.call(this, { port: Number(first), host: "127.0.0.1" }, ...(callback ? [callback] : []))
  }
  if (first && typeof first === "object" && first.path === undefined) {
    args[0] = { ...first, host: "127.0.0.1" }
  }
  return listen.apply(this, args)
}
