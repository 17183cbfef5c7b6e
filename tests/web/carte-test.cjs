// The map page in headless Chromium, against files a replayed flight
// published, served over HTTP on 127.0.0.1.
// Usage: node carte-test.cjs WEB_DIR DATA_DIR [SCREENSHOT.png]
"use strict";
const fs = require("fs");
const path = require("path");
const os = require("os");
const { spawn } = require("child_process");
const puppeteer = require("puppeteer-core");

const [webDir, dataDir, capture] = process.argv.slice(2);
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

function echec(msg) {
  console.error("ECHEC: " + msg);
  process.exitCode = 1;
}
function attendu(cond, msg) {
  if (!cond) echec(msg);
}

async function serveur(dir) {
  const p = spawn("/usr/bin/python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const port = await new Promise((ok, ko) => {
    const t = setTimeout(() => ko(new Error("http.server did not start")), 10000);
    p.stdout.on("data", (b) => {
      const m = /port (\d+)/.exec(b.toString());
      if (m) { clearTimeout(t); ok(Number(m[1])); }
    });
  });
  return { p, port };
}

async function lectures(page) {
  return page.evaluate(() => parseInt(document.body.dataset.lectures || "0", 10));
}
// Waits for the page's next complete reading of the files.
async function prochaineLecture(page) {
  const n = await lectures(page);
  await page.waitForFunction((k) => parseInt(document.body.dataset.lectures || "0", 10) > k, { timeout: 10000 }, n);
}

(async () => {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), "carte-"));
  fs.cpSync(webDir, site, { recursive: true });
  for (const f of ["markers.xml", "rs.txt", "comment.txt", "icone.png"]) fs.copyFileSync(path.join(dataDir, f), path.join(site, f));
  // No tile server in a test: the track must show on the plain background.
  const cfg = fs.readFileSync(path.join(site, "carte-config.js"), "utf8")
    .replace(/tiles: "[^"]*"/, 'tiles: ""').replace(/refresh: \d+/, "refresh: 1");
  fs.writeFileSync(path.join(site, "carte-config.js"), cfg);

  const { p: http, port } = await serveur(site);
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 700 });
    const erreurs = [];
    page.on("console", (m) => { if (m.type() === "error") erreurs.push(m.text()); });
    page.on("pageerror", (e) => erreurs.push(String(e)));
    await page.goto(`http://127.0.0.1:${port}/index.html`, { waitUntil: "load" });
    await page.waitForFunction(() => parseInt(document.body.dataset.lectures || "0", 10) >= 1, { timeout: 10000 });

    // As many points as markers.xml holds.
    const markers = fs.readFileSync(path.join(site, "markers.xml"), "utf8");
    const nMarkers = (markers.match(/<marker\b/g) || []).length;
    const nPoints = await page.$$eval("path.point-trace", (l) => l.length);
    attendu(nMarkers > 3, `markers.xml holds ${nMarkers} markers`);
    attendu(nPoints === nMarkers, `${nPoints} track points for ${nMarkers} markers`);
    attendu(await page.$eval("#v-points", (e) => e.textContent) === String(nMarkers), "point count shown");
    attendu(await page.$$eval("path.leaflet-interactive", (l) => l.some((p) => !p.classList.contains("point-trace"))),
      "no track line");

    // The latest values are rs.txt's.
    const rs = fs.readFileSync(path.join(site, "rs.txt"), "utf8").split(/\r?\n/);
    const texte = (id) => page.$eval(id, (e) => e.textContent);
    attendu(await texte("#v-alt") === rs[4] + " m", `altitude ${await texte("#v-alt")} vs ${rs[4]}`);
    attendu(await texte("#v-position") === rs[2] + ", " + rs[3], "position " + await texte("#v-position"));
    attendu(await texte("#v-vz") === rs[5] + " m/s", "vertical speed");
    attendu(await texte("#v-pile") === rs[6] + " V", "battery");
    attendu(await texte("#v-vitesse") === rs[8] + " m/s", "speed");
    attendu(await texte("#v-sonde") === rs[11] + " " + rs[12], "sonde " + await texte("#v-sonde"));
    const maxAlt = Math.max(...[...markers.matchAll(/alt="(-?\d+)"/g)].map((m) => Number(m[1])));
    attendu(await texte("#v-max") === maxAlt + " m", `highest point ${await texte("#v-max")} vs ${maxAlt}`);
    const comment = fs.readFileSync(path.join(site, "comment.txt"), "utf8").split(/\r?\n/);
    attendu(await texte("#commentaire") === comment[0], "comment");
    attendu(await page.$eval("#avis", (e) => e.hidden), "a notice with every file there: " + await texte("#avis"));
    attendu(erreurs.length === 0, "console errors: " + erreurs.join(" | "));
    if (capture) await page.screenshot({ path: capture });

    // $EXTDA markers, the file cut short in the middle of an upload.
    const extda = ['<markers>', '<marker  latitude="44.81000" longitude="-0.57000" altitude="1200" t="1"/>',
      '<marker  latitude="44.82000" longitude="-0.56000" altitude="1500" t="2"/>',
      '<marker  latitude="44.83000" longitude="-0.55000" altitude="1400" t="3"/>', '<marker  latit'].join("\r\n");
    fs.writeFileSync(path.join(site, "markers.xml"), extda);
    await prochaineLecture(page);
    await prochaineLecture(page);
    attendu(await page.$$eval("path.point-trace", (l) => l.length) === 3, "3 points from the $EXTDA markers");
    attendu(await texte("#v-max") === "1500 m", "highest $EXTDA point " + await texte("#v-max"));
    attendu(/incomplet/.test(await texte("#avis")), "no notice for the cut file: " + await texte("#avis"));

    // rs.txt gone: a notice, the page still there.
    fs.unlinkSync(path.join(site, "rs.txt"));
    const avant = erreurs.length;
    await prochaineLecture(page);
    await prochaineLecture(page);
    attendu(!(await page.$eval("#avis", (e) => e.hidden)), "no notice without rs.txt");
    attendu(/rs\.txt/.test(await texte("#avis")), "notice: " + await texte("#avis"));
    // The only new console lines are the browser's own 404 reports.
    const nouvelles = erreurs.slice(avant).filter((e) => !/404|Failed to load resource/.test(e));
    attendu(nouvelles.length === 0, "script errors: " + nouvelles.join(" | "));
    attendu(await page.$$eval("path.point-trace", (l) => l.length) === 3, "track lost with rs.txt");
  } finally {
    await browser.close();
    http.kill();
    fs.rmSync(site, { recursive: true, force: true });
  }
  if (!process.exitCode) console.log("carte: OK");
})().catch((e) => {
  echec(String(e && e.stack || e));
});
