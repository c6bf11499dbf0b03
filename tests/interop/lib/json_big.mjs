// JSON.parse that keeps integers beyond 2^53 exact (as BigInt); JSON.parse on Node 18 cannot.
export function parseJson(text) {
  let pos = 0;
  const fail = (what) => { throw new Error(`bad JSON at ${pos}: ${what}`); };
  const skip = () => { while (pos < text.length && " \t\r\n".includes(text[pos])) pos++; };
  function value() {
    skip();
    const c = text[pos];
    if (c === "{") {
      pos++;
      const out = {};
      skip();
      if (text[pos] === "}") { pos++; return out; }
      for (;;) {
        skip();
        const key = string();
        skip();
        if (text[pos++] !== ":") fail("expected :");
        out[key] = value();
        skip();
        const next = text[pos++];
        if (next === "}") return out;
        if (next !== ",") fail("expected , or }");
      }
    }
    if (c === "[") {
      pos++;
      const out = [];
      skip();
      if (text[pos] === "]") { pos++; return out; }
      for (;;) {
        out.push(value());
        skip();
        const next = text[pos++];
        if (next === "]") return out;
        if (next !== ",") fail("expected , or ]");
      }
    }
    if (c === '"') return string();
    for (const [word, v] of [["true", true], ["false", false], ["null", null]]) {
      if (text.startsWith(word, pos)) { pos += word.length; return v; }
    }
    const match = /^-?\d+(\.\d+)?([eE][+-]?\d+)?/.exec(text.slice(pos, pos + 400));
    if (!match) fail("unexpected character");
    pos += match[0].length;
    if (match[1] === undefined && match[2] === undefined) {
      const big = BigInt(match[0]);
      return big >= BigInt(Number.MIN_SAFE_INTEGER) && big <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(big) : big;
    }
    return Number(match[0]);
  }
  function string() {
    if (text[pos] !== '"') fail("expected string");
    const start = pos++;
    while (text[pos] !== '"') {
      if (pos >= text.length) fail("unterminated string");
      pos += text[pos] === "\\" ? 2 : 1;
    }
    pos++;
    return JSON.parse(text.slice(start, pos));
  }
  const result = value();
  skip();
  if (pos !== text.length) fail("trailing characters");
  return result;
}

// JSON.stringify that writes BigInt as plain integer literals.
export function toJson(value) {
  const text = JSON.stringify(value, (k, v) => (typeof v === "bigint" ? `\u0000big:${v}` : v));
  return text.replace(/"\\u0000big:(-?\d+)"/g, "$1");
}
