// The links of the main window page and the team editor to the maker's
// product and privacy pages come from the one maker's-domain setting: the
// test build's pages carry its value, and the build step writes any other
// value it is given.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { JSDOM } = require("jsdom");
const { buildSetting } = require("./lib/page");

const root = path.resolve(__dirname, "../..");
const PAGES = ["popup.html", "members.html"];

// Every link of the page that leaves it for another site, in page order.
function outsideLinks(html) {
  const { document } = new JSDOM(html).window;
  return [...document.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")).filter((href) => /^[a-z]+:/i.test(href));
}
const expected = (domain) => [`https://${domain}/velstane`, `https://${domain}/velstane/privacy`];

test("the test build's pages link to the maker's pages on its own domain setting", () => {
  const domain = buildSetting("QV_MAKER_WEB_DOMAIN");
  for (const page of PAGES) {
    const html = fs.readFileSync(path.join(root, "build/test/web/out/pages", page), "utf8");
    assert.deepEqual(outsideLinks(html), expected(domain), page);
  }
});

test("a build with another maker's domain writes that domain into both pages", () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "qv-pages-"));
  try {
    execFileSync("cmake", [`-DWEB=${path.join(root, "web")}`, `-DOUT=${out}`, "-DMAKER_WEB_DOMAIN=maker.example.net",
      "-P", path.join(root, "web/assemble/pages.cmake")]);
    for (const page of PAGES) {
      assert.deepEqual(outsideLinks(fs.readFileSync(path.join(out, "pages", page), "utf8")), expected("maker.example.net"), page);
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
