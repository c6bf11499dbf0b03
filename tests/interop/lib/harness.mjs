// A small table-of-cases runner: every case runs, failures are listed, the exit code says
// whether all passed.
export class Suite {
  constructor(name) {
    this.name = name;
    this.cases = [];
  }

  case(name, fn) {
    this.cases.push({ name, fn });
  }

  async run() {
    let failed = 0;
    for (const { name, fn } of this.cases) {
      const start = Date.now();
      try {
        await fn();
        console.log(`ok    ${this.name}: ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
      } catch (e) {
        failed++;
        console.log(`FAIL  ${this.name}: ${name}\n      ${String(e && e.stack ? e.stack : e).split("\n").slice(0, 6).join("\n      ")}`);
      }
    }
    console.log(`${this.name}: ${this.cases.length - failed} of ${this.cases.length} cases passed`);
    process.exitCode = failed ? 1 : 0;
    return failed === 0;
  }
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function checkSame(ours, theirs, what) {
  if (ours !== theirs) throw new Error(`${what}: ours ${JSON.stringify(ours)} != JS ${JSON.stringify(theirs)}`);
}
