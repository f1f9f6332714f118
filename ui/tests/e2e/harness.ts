// The world of one browser scenario: the release CDN (nginx over a folder), a small fake of
// the service API, the test host running the real native side, and Debian's Chromium.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";

export const ROOT = join(import.meta.dirname, "../../..");
const BIN = process.env.QUOR_BIN_DIR ?? join(ROOT, "build/bin");
const DIST = join(ROOT, "ui/dist");
export const SHOTS = join(ROOT, "build/ui-e2e");

export function scratch(name: string): string {
  return mkdtempSync(join(tmpdir(), `quor-e2e-${name}-`));
}

// --- the release CDN -------------------------------------------------------------------------

export interface Cdn {
  root: string;
  url: string;
  stop(): void;
}

export function startCdn(): Cdn {
  const root = scratch("cdn");
  const [port, state] = execFileSync("bash", [join(ROOT, "scripts/lib/nginx.sh"), "start", root], { encoding: "utf8" })
    .trim()
    .split(" ");
  return {
    root,
    url: `http://127.0.0.1:${port}`,
    stop() {
      execFileSync("bash", [join(ROOT, "scripts/lib/nginx.sh"), "stop", state]);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export interface ReleaseFileSpec {
  path: string;
  text?: string;
  size?: number;
  mode?: number;
  compress?: boolean;
}

export interface ReleaseSpecJson {
  game_version: string;
  release_counter?: number;
  build_number?: number;
  commit_sha?: string;
  tree_root?: string;
  tree_files?: ReleaseFileSpec[];
  content?: ReleaseFileSpec[];
  signature?: "good" | "other-key";
  notes?: Array<{ version: string; date: string; changes: string[] }>;
}

/** Publishes a signed release under `folder` of the CDN; answers the release key. */
export function publish(cdn: Cdn, folder: string, spec: ReleaseSpecJson): string {
  const dir = join(cdn.root, folder);
  mkdirSync(dir, { recursive: true });
  const folderOfSpec = scratch("spec");
  const file = join(folderOfSpec, "spec.json");
  writeFileSync(file, JSON.stringify(spec));
  try {
    const out = execFileSync(join(BIN, "quor-publish"), [dir, file], { encoding: "utf8" });
    return JSON.parse(out).publicKey as string;
  } finally {
    rmSync(folderOfSpec, { recursive: true, force: true });
  }
}

export function game(version: string, exitCode = 0, extra: ReleaseFileSpec[] = []): ReleaseSpecJson {
  return {
    game_version: version,
    tree_root: "Quorvander.app",
    tree_files: [{ path: "Contents/MacOS/Quorvander", text: `#!/bin/sh\n# ${version}\nexit ${exitCode}\n`, mode: 0o755, compress: true }],
    content: [
      { path: "data/sectors.pak", size: 600_000, compress: true },
      { path: "data/ships.pak", size: 400_000 },
      { path: "data/readme.txt", text: `Quorvander ${version}\n`, compress: true },
      ...extra,
    ],
    notes: [
      { version, date: "2025-08-11", changes: [`Quorvander ${version} is out.`, "Docking is faster."] },
      { version: "0.9.0", date: "2025-07-28", changes: ["An older release."] },
    ],
  };
}

// --- the service API -------------------------------------------------------------------------

export interface Answer {
  status: number;
  body: unknown;
}

export interface Service {
  url: string;
  version: Answer;
  report: Answer;
  reports: number;
  stop(): Promise<void>;
}

export async function startService(): Promise<Service> {
  const service = {
    version: { status: 200, body: { version: "1.0.0", maintenance: false } } as Answer,
    report: { status: 201, body: { ticketCode: "QV-7Q2M" } } as Answer,
    reports: 0,
  } as Service;
  const server: Server = createServer((req: IncomingMessage, res) => {
    const reply = (answer: Answer) => {
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(answer.body));
    };
    req.resume();
    req.on("end", () => {
      if (req.method === "GET" && req.url === "/version") return reply(service.version);
      if (req.method === "POST" && req.url === "/support/launcher-reports") {
        service.reports++;
        return reply(service.report);
      }
      reply({ status: 404, body: { error: "NOT_FOUND" } });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  service.url = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  service.stop = () => new Promise((resolve) => server.close(() => resolve()));
  return service;
}

// --- the test host ---------------------------------------------------------------------------

export interface Host {
  url: string;
  home: string;
  installRoot: string;
  opened: string;
  invoke(cmd: string, args?: unknown): Promise<{ ok: boolean; value: unknown }>;
  windowOps(): Promise<string[]>;
  hold(point: string, hit?: number): Promise<void>;
  holding(): Promise<boolean>;
  release(): Promise<void>;
  stop(): Promise<void>;
}

export interface HostOptions {
  installRoot?: string;
  home?: string;
  releaseBase: string;
  authBase: string;
  pubkey: string;
}

export async function startHost(options: HostOptions): Promise<Host> {
  const home = options.home ?? scratch("home");
  const installRoot = options.installRoot ?? join(home, "Quorvander");
  // The desktop opener is replaced by one that only writes down what it was asked to open.
  const bin = join(home, "bin");
  const opened = join(home, "opened.txt");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\necho "$@" >> '${opened}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const child: ChildProcess = spawn(join(BIN, "quor-ui-host"), ["--dist", DIST], {
    env: {
      ...process.env,
      HOME: home,
      PATH: `${bin}:${process.env.PATH}`,
      QUOR_INSTALL_ROOT: installRoot,
      QUOR_RELEASE_BASE: options.releaseBase,
      QUOR_AUTH_BASE: options.authBase,
      QUOR_RELEASE_PUBKEY: options.pubkey,
      QUOR_CHANNEL_LABEL: "ALPHA",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr!.on("data", (d) => (log += d));
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`quor-ui-host did not start: ${out}${log}`)), 10_000);
    child.stdout!.on("data", (d) => {
      out += d;
      const match = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`quor-ui-host exited with ${code}: ${out}${log}`)));
  });
  const post = (path: string, body: unknown) =>
    fetch(url + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  return {
    url,
    home,
    installRoot,
    opened,
    invoke: async (cmd, args = {}) => (await post("/__host/invoke", { cmd, args })).json(),
    windowOps: async () => ((await (await fetch(url + "/__host/window")).json()) as Array<{ op: string }>).map((o) => o.op),
    hold: async (point, hit = 1) => void (await post("/__host/hold", { point, hit })),
    holding: async () => ((await (await fetch(url + "/__host/hold")).json()) as { holding: boolean }).holding,
    release: async () => void (await post("/__host/release", {})),
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}

/** Installs the published release through the host, as the interface's install path would. */
export async function installThrough(host: Host): Promise<void> {
  const check = await host.invoke("check_for_update");
  if (!check.ok) throw new Error(`check failed: ${JSON.stringify(check.value)}`);
  const outcome = await host.invoke("install_update");
  if (!outcome.ok) throw new Error(`install failed: ${JSON.stringify(outcome.value)}`);
}

export function readInstalled(host: Host, path: string): Buffer {
  return readFileSync(join(host.installRoot, path));
}

// --- the browser -----------------------------------------------------------------------------

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"], headless: true });
}

export async function openLauncher(browser: Browser, host: Host, search = ""): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1000, height: 620 }, locale: "en-US" });
  const page = await context.newPage();
  const script = await (await fetch(host.url + "/__host/bridge.js")).text();
  await page.addInitScript({ content: script });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(host.url + "/" + search);
  return page;
}

export function shot(page: Page, name: string) {
  mkdirSync(SHOTS, { recursive: true });
  return page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

export const named = (page: Page, name: string) => page.locator(`[data-name="${name}"]`);
export const text = (page: Page, name: string) => named(page, name).first().innerText();
