// The end-to-end harness: the real, built `kavrel` window driven through WebKitWebDriver.
//
// startApp() makes a fresh HOME (0700), starts the loopback world (the fake stores and the
// fake AI endpoint, tests/support/fake_world), writes settings that point the AI at the fake,
// starts WebKitWebDriver with the environment that lets the window be automated
// (KAVREL_WEBDRIVER=1, which nothing but this harness sets), and opens a WebDriver session in
// which the driver starts `kavrel` itself. The session's browsing context is the main window.
//
// Where things are (defaults: the scripts/test build, build-asan/ at the repository root):
//   KAVREL_BINARY      the kavrel executable
//   KAVREL_FAKE_WORLD  the loopback world program
//   KAVREL_E2E_ARTIFACTS  where screenshots and logs go (kept after the run)
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const build = path.join(root, process.env.KAVREL_TEST_BUILD_DIR ?? "build-asan");

export const paths = {
  kavrel: process.env.KAVREL_BINARY ?? path.join(build, "kavrel"),
  fakeWorld: process.env.KAVREL_FAKE_WORLD ?? path.join(build, "tests/support/kavrel_fake_world"),
  artifacts: process.env.KAVREL_E2E_ARTIFACTS ?? path.join(build, "test-artifacts/e2e"),
  driver: process.env.KAVREL_WEBKIT_DRIVER ?? "WebKitWebDriver",
};

// Generous: a sanitizer build under a busy machine starts slowly (past two minutes with every
// core busy). Only an upper bound, also for each WebDriver command.
export const START_LIMIT_MS = 300_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(what, check, limitMs = START_LIMIT_MS) {
  const until = Date.now() + limitMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > until) throw new Error(`${what} did not happen within ${limitMs / 1000} s`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The loopback world: its NAME=value lines up to "ready".
async function startWorld(log) {
  const child = spawn(paths.fakeWorld, [], { stdio: ["pipe", "pipe", log] });
  const env = {};
  const lines = readline.createInterface({ input: child.stdout });
  const ready = new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the loopback world ended early (${code})`)));
    lines.on("line", (line) => {
      if (line === "ready") resolve();
      const eq = line.indexOf("=");
      if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
    });
  });
  await ready;
  child.removeAllListeners("exit");
  return { child, env };
}

export async function startApp({ name = "e2e" } = {}) {
  for (const [what, file] of [["kavrel", paths.kavrel], ["the loopback world", paths.fakeWorld]]) {
    if (!fs.existsSync(file)) throw new Error(`${what} is not built: ${file}`);
  }
  fs.mkdirSync(paths.artifacts, { recursive: true });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "kavrel-e2e-"));
  fs.chmodSync(home, 0o700);
  const log = fs.openSync(path.join(paths.artifacts, `${name}.log`), "w");
  const stopped = [];
  const stop = async () => {
    for (const fn of stopped.reverse()) {
      try {
        await fn();
      } catch {
        // Stopping goes on whatever one step says.
      }
    }
    fs.closeSync(log);
    fs.rmSync(home, { recursive: true, force: true });
  };

  try {
    const world = await startWorld(log);
    stopped.push(async () => {
      world.child.stdin.end();
      world.child.kill("SIGTERM");
    });

    // The AI points at the fake; nothing else differs from a user's first start.
    const data = path.join(home, "Library/Application Support/com.kavrel.app");
    fs.mkdirSync(data, { recursive: true, mode: 0o700 });
    fs.writeFileSync(
      path.join(data, "settings.json"),
      JSON.stringify({ apiBaseUrl: world.env.KAVREL_E2E_AI_URL, modelName: "e2e", providerType: "ollama" }),
      { mode: 0o600 },
    );

    const port = await freePort();
    const env = {
      ...process.env,
      ...world.env,
      HOME: home,
      KAVREL_WEBDRIVER: "1",
      NO_COLOR: "1",
      // The sanitizer build reports leaks of the desktop libraries that a killed window leaves.
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "detect_leaks=0",
      // Under Xvfb WebKit's GPU painting runs on Mesa's software GL, whose driver crashes the
      // page now and then (SkiaGPUWorker in swrast_dri.so); painting on the CPU avoids it.
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? "1",
    };
    const driver = spawn(paths.driver, [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", log, log],
    });
    const driverGone = once(driver, "exit");
    stopped.push(async () => {
      if (driver.exitCode === null) {
        driver.kill("SIGTERM");
        await driverGone;
      }
    });
    await waitFor("WebKitWebDriver listening", async () => {
      try {
        const reply = await fetch(`http://127.0.0.1:${port}/status`);
        return reply.ok;
      } catch {
        return false;
      }
    });

    const browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "warn",
      connectionRetryTimeout: START_LIMIT_MS,
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary: paths.kavrel, args: [] },
      },
    });
    stopped.push(async () => {
      await browser.deleteSession();
    });
    return { browser, home, world: world.env, driverPid: driver.pid, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

// A picture of the screen (the window fills the virtual display) once the page has drawn two
// frames, kept in the artifacts folder. Grabbed from the display, not through WebDriver: on a
// machine without a GPU the window paints without compositing, and there WebKit's WebDriver
// screenshot never answers once the view has loaded a page a second time.
export async function keepScreenshot(browser, name) {
  const file = path.join(paths.artifacts, `${name}.png`);
  await twoFrames(browser);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

// Resolves once the page has drawn two more frames: what was just changed is on screen and
// any scrolling it started has settled.
export function twoFrames(browser) {
  return browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

// Resolves once no CSS transition is running on the page (a theme's colour fade, a panel
// sliding in): a picture taken then shows the end state. Endless animations (spinners) do not
// count. The limit only catches a hang.
export async function transitionsOver(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(() =>
        document
          .getAnimations()
          .every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity),
      ),
    { timeout: 60_000, interval: 50, timeoutMsg: "a transition never ended" },
  );
}

// Calls a command through the page's own bridge (the way the front end's shell module does)
// and gives back {ok, value} or {ok: false, error}. The answer is parked on the page and
// fetched by a second script; on its way it is {ok, value} or {ok, failure}, because the
// WebDriver client takes any result with an "error" member for an error of the driver.
// `timeout` bounds the wait (a whole scan needs minutes), `interval` how often it looks.
let calls = 0;
export async function invokeInPage(browser, command, args = {}, { timeout = 60_000, interval = 50 } = {}) {
  const id = `call${++calls}`;
  await browser.execute(
    (id, command, args) => {
      const answers = (window.__kavrelE2e ??= {});
      window.__KAVREL__.invoke(command, args).then(
        (value) => { answers[id] = { ok: true, value }; },
        (error) => { answers[id] = { ok: false, failure: String(error) }; },
      );
    },
    id,
    command,
    args,
  );
  let answer = null;
  await browser.waitUntil(
    async () => {
      answer = await browser.execute((id) => window.__kavrelE2e?.[id] ?? null, id);
      return answer !== null;
    },
    { timeout, interval, timeoutMsg: `no answer to ${command} within ${timeout / 1000} s` },
  );
  return answer.ok ? answer : { ok: false, error: answer.failure };
}

// Every process's name and parent, read from /proc.
function processTable() {
  const parents = new Map();
  const names = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      // pid (comm) state ppid ...: the name may hold spaces and brackets, so split after its last ")".
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // The process ended while we looked.
    }
  }
  return { names, parents };
}

// The window's page processes: WebKit's web processes below this run's driver (the driver
// starts kavrel, kavrel starts them). Other runs on the machine have their own drivers.
export function pageProcesses(app) {
  const { names, parents } = processTable();
  const below = (pid) => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === app.driverPid) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && below(pid)).map(([pid]) => pid);
}

// A second WebDriver session on the running window. WebKit deletes a session whose page's
// process died, but the window lives on; the driver started it with WEBKIT_INSPECTOR_SERVER
// set, and a driver given that address (--target) opens a new session on the same view.
// Returns {browser, stop}.
export async function attachSession(app, { name = "attached" } = {}) {
  const { parents } = processTable();
  let target = null;
  for (const [pid, parent] of parents) {
    if (parent !== app.driverPid) continue;
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      target ??= env.find((line) => line.startsWith("WEBKIT_INSPECTOR_SERVER="))?.slice("WEBKIT_INSPECTOR_SERVER=".length);
    } catch {
      // Not ours to read, or gone.
    }
  }
  if (!target) throw new Error("no window below this run's driver with an inspector address");

  const log = fs.openSync(path.join(paths.artifacts, `${name}.log`), "w");
  const port = await freePort();
  const driver = spawn(paths.driver, [`--port=${port}`, "--host=127.0.0.1", `--target=${target}`], {
    stdio: ["ignore", log, log],
  });
  const driverGone = once(driver, "exit");
  let browser = null;
  const stop = async () => {
    try {
      await browser?.deleteSession();
    } catch {
      // The window may be gone already.
    }
    if (driver.exitCode === null) {
      driver.kill("SIGTERM");
      await driverGone;
    }
    fs.closeSync(log);
  };
  try {
    await waitFor("the second WebKitWebDriver listening", async () => {
      try {
        return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
      } catch {
        return false;
      }
    });
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "warn",
      connectionRetryTimeout: START_LIMIT_MS,
      connectionRetryCount: 0,
      capabilities: {},
    });
    return { browser, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
