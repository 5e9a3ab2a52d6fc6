#include "KivWebDesigner/Publish/WebAccessGate.h"

#include "KivWebDesigner/ConfinedFolder.h"

#include "KivBase/Hash.h"
#include "KivBase/Random.h"
#include "KivBase/Uuid.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <openssl/evp.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <fmt/format.h>

namespace kiv::webdesigner::WebAccessGate {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMiddleware = R"js(
const SECRET = {secret};
const COOKIE = "kiv_gate";
const PUBLIC = ["/login.html", "/auth/login", "/auth/logout", "/favicon.ico"];

function isPublic(path) {
  return PUBLIC.some((p) => path === p || path.startsWith(p + "/"));
}

function cookieValue(header) {
  for (const part of (header || "").split(";")) {
    const pieces = part.trim().split("=");
    if (pieces[0] === COOKIE) return pieces.slice(1).join("=");
  }
  return null;
}

async function sign(text) {
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(SECRET), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  const mac = await crypto.subtle.sign("HMAC", key, new TextEncoder().encode(text));
  return [...new Uint8Array(mac)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

function sameText(a, b) {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

async function isValid(value) {
  if (!value) return false;
  const dot = value.lastIndexOf(".");
  if (dot < 1) return false;
  const expiry = parseInt(value.slice(0, dot), 10);
  if (!Number.isFinite(expiry) || expiry < Date.now()) return false;
  return sameText(value.slice(dot + 1), await sign(value.slice(0, dot)));
}

export async function onRequest(context) {
  const url = new URL(context.request.url);
  if (isPublic(url.pathname)) return context.next();
  if (await isValid(cookieValue(context.request.headers.get("Cookie")))) return context.next();
  return new Response(null, {
    status: 303,
    headers: { Location: "/login.html?next=" + encodeURIComponent(url.pathname + url.search), "Cache-Control": "no-store" },
  });
}
)js";

constexpr std::string_view kLogin = R"js(
const SECRET = {secret};
const SALT = {salt};
const VERIFIER = {verifier};
const ITERATIONS = {iterations};
const KEY_BITS = {keyBits};
const SESSION_MS = 12 * 60 * 60 * 1000;

function hex(bytes) {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

function fromHex(text) {
  const out = new Uint8Array(text.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.substr(i * 2, 2), 16);
  return out;
}

function sameText(a, b) {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

// Only a path of this site: one leading slash, no backslash (browsers read
// "/\" as "//"), no control characters.
function safeNext(next) {
  if (typeof next !== "string" || !next.startsWith("/") || next.startsWith("//")) return "/";
  if (/[\\\u0000-\u001f\u007f]/.test(next)) return "/";
  return next;
}

async function verifier(password) {
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(password), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits({ name: "PBKDF2", salt: fromHex(SALT), iterations: ITERATIONS, hash: "SHA-256" }, key, KEY_BITS);
  return hex(bits);
}

async function sign(text) {
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(SECRET), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
  return hex(await crypto.subtle.sign("HMAC", key, new TextEncoder().encode(text)));
}

async function readForm(request) {
  const type = (request.headers.get("Content-Type") || "").toLowerCase();
  try {
    if (type.includes("application/x-www-form-urlencoded") || type.includes("multipart/form-data")) {
      const form = await request.formData();
      return { password: form.get("password") || "", next: form.get("next") };
    }
    const body = await request.json();
    return { password: (body && body.password) || "", next: body && body.next };
  } catch (_) {
    return { password: "", next: "/" };
  }
}

function redirect(location, cookie) {
  const headers = { Location: location, "Cache-Control": "no-store" };
  if (cookie) headers["Set-Cookie"] = cookie;
  return new Response(null, { status: 303, headers });
}

export async function onRequestPost(context) {
  const { password, next } = await readForm(context.request);
  const target = safeNext(next);
  if (!sameText(await verifier(String(password)), VERIFIER))
    return redirect("/login.html?error=bad&next=" + encodeURIComponent(target));
  const expiry = String(Date.now() + SESSION_MS);
  const cookie = ["kiv_gate=" + expiry + "." + (await sign(expiry)), "Path=/", "HttpOnly", "Secure", "SameSite=Strict", "Max-Age=43200"].join("; ");
  return redirect(target, cookie);
}

export async function onRequestGet() {
  return redirect("/login.html");
}
)js";

constexpr std::string_view kLogout = R"js(
export async function onRequest() {
  return new Response(null, {
    status: 303,
    headers: {
      Location: "/login.html",
      "Cache-Control": "no-store",
      "Set-Cookie": "kiv_gate=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0",
    },
  });
}
)js";

constexpr std::string_view kLoginPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<meta name="robots" content="noindex,nofollow">
<title>{name} · Sign in</title>
<style>
  :root { --accent: #f59e0b; --text: #f4f4f5; --dim: #a1a1aa; --error: #f87171; }
  * { box-sizing: border-box; }
  html, body { margin: 0; min-height: 100%; }
  body { display: flex; align-items: center; justify-content: center; min-height: 100vh; background: #0a0a0c radial-gradient(circle at 20% 10%, rgba(245,158,11,0.10), transparent 40%), radial-gradient(circle at 80% 90%, rgba(139,92,246,0.10), transparent 40%); color: var(--text); font: 14px -apple-system, BlinkMacSystemFont, "Helvetica Neue", Arial, sans-serif; }
  .card { width: min(360px, 92vw); background: linear-gradient(#111114, #0c0c10); border: 1px solid rgba(255,255,255,0.08); border-radius: 14px; padding: 28px 28px 24px; box-shadow: 0 24px 64px rgba(0,0,0,0.55); }
  h1 { font-size: 18px; margin: 0 0 6px; display: flex; align-items: center; gap: 8px; }
  h1 .dot { width: 8px; height: 8px; border-radius: 50%; background: var(--accent); }
  p { color: var(--dim); margin: 0 0 18px; }
  label { display: block; color: var(--dim); margin-bottom: 6px; }
  input, button { width: 100%; border-radius: 8px; font: inherit; padding: 10px 12px; }
  input { background: #0a0a0c; color: var(--text); border: 1px solid rgba(255,255,255,0.12); }
  input:focus { outline: none; border-color: var(--accent); }
  button { margin-top: 12px; background: var(--accent); color: #0a0a0c; border: 0; font-weight: 600; cursor: pointer; }
  button:hover { filter: brightness(1.08); }
  .err { color: var(--error); margin-top: 12px; }
  footer { color: var(--dim); font-size: 12px; margin-top: 18px; text-align: center; }
</style>
</head>
<body>
<main class="card">
  <h1><span class="dot"></span>{name}</h1>
  <p>Enter the password your host shared with you.</p>
  <form id="f" method="POST" action="/auth/login" autocomplete="off">
    <label for="password">Password</label>
    <input id="password" name="password" type="password" autofocus autocapitalize="off" autocorrect="off" spellcheck="false" required>
    <input id="next" name="next" type="hidden" value="/">
    <button type="submit">Continue</button>
    <div id="err" class="err" role="alert" hidden>That password didn't work — try again.</div>
  </form>
  <footer>Protected site</footer>
</main>
<script>
  (function () {
    var query = new URLSearchParams(location.search);
    if (query.has("error")) document.getElementById("err").hidden = false;
    var next = query.get("next");
    if (next && next.charAt(0) === "/" && next.charAt(1) !== "/") document.getElementById("next").value = next;
  })();
</script>
</body>
</html>
)html";

std::string derivedVerifier(std::string_view password, const std::string& salt)
{
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
            static_cast<int>(salt.size()), kIterations, EVP_sha256(), sizeof key, key)
        != 1)
        return {};
    return base::hexEncode(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

std::string trimmedPassword(const std::optional<std::string>& password)
{
    return std::string(text::trimmed(password.value_or(""), " \t"));
}

std::string named(std::string_view text, std::string_view name, std::string_view value)
{
    return text::replacingEvery(text, name, value);
}

} // namespace

std::string generateSecret()
{
    if (auto bytes = base::randomBytes(32))
        return base::hexEncode(*bytes);
    return text::asciiLowercased(text::replacingEvery(Uuid::random().text() + Uuid::random().text(), "-", ""));
}

std::string jsStringLiteral(std::string_view text)
{
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        const auto start = offset;
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        switch (scalar) {
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        if (scalar < 0)
            out += "\\ufffd";
        else if (scalar < 0x20 || scalar == 0x2028 || scalar == 0x2029)
            out += fmt::format("\\u{:04x}", scalar);
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return out + "\"";
}

std::string middlewareJS(std::string_view secret)
{
    return std::string(kHeader) + named(kMiddleware, "{secret}", jsStringLiteral(secret));
}

std::string loginAuthJS(std::string_view password, std::string_view secret)
{
    const auto salt = base::randomBytes(kSaltBytes).value_or(base::secureRandomBytes(kSaltBytes));
    std::string script = named(kLogin, "{secret}", jsStringLiteral(secret));
    script = named(script, "{salt}", jsStringLiteral(base::hexEncode(salt)));
    script = named(script, "{verifier}", jsStringLiteral(derivedVerifier(password, salt)));
    script = named(script, "{iterations}", std::to_string(kIterations));
    script = named(script, "{keyBits}", std::to_string(kKeyBytes * 8));
    return std::string(kHeader) + script;
}

std::string logoutJS()
{
    return std::string(kHeader) + std::string(kLogout);
}

std::string loginHTML(std::string_view projectTitle)
{
    const auto name = text::escapedHTMLAttribute(projectTitle.empty() ? "Sign in" : projectTitle);
    return named(kLoginPage, "{name}", name);
}

void removeIfEmpty(const std::string& folder)
{
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error)) && fs::is_empty(folder, error) && !error)
        fs::remove(folder, error);
}

Expected<WebProjectMeta> apply(const std::string& projectDir, const WebProjectMeta& meta)
{
    const ConfinedFolder project(projectDir);
    const auto password = trimmedPassword(meta.accessPassword);
    if (password.empty()) {
        for (auto path : { kMiddlewarePath, kLoginPath, kLogoutPath, kLoginPagePath })
            (void)project.remove(path);
        removeIfEmpty(projectDir + "/functions/auth");
        removeIfEmpty(projectDir + "/functions");
        return meta;
    }
    auto kept = meta;
    if (!kept.accessSessionSecret || kept.accessSessionSecret->empty())
        kept.accessSessionSecret = generateSecret();
    const auto& secret = *kept.accessSessionSecret;
    KIV_TRY(project.makeDirectories("functions/auth"));
    KIV_TRY(project.writeFile(kMiddlewarePath, middlewareJS(secret)));
    KIV_TRY(project.writeFile(kLoginPath, loginAuthJS(password, secret)));
    KIV_TRY(project.writeFile(kLogoutPath, logoutJS()));
    KIV_TRY(project.writeFile(kLoginPagePath, loginHTML(meta.title)));
    return kept;
}

std::string notPublishedText(const Error& cause)
{
    return "Not published: the password gate's files could not be written (" + cause.message
        + "), and without them the site would be open to anyone. Free the project folder and publish again.";
}

} // namespace kiv::webdesigner::WebAccessGate
