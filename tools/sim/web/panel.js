// The quorl-sim web panel: shows the state streamed by /api/events and
// sends the steering actions to the JSON API. Every text from the simulator
// goes into the page as text, never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
let state = null;
let streamAbort = null;

function token() { return $("token").value; }
$("token").value = sessionStorage.getItem("quorl-token") || "";
$("token").addEventListener("change", () => { sessionStorage.setItem("quorl-token", token()); openStream(); });

function headers(extra) {
  const h = Object.assign({}, extra || {});
  if (token()) h.Authorization = "Bearer " + token();
  return h;
}

function cell(row, text, numeric) {
  const td = document.createElement("td");
  td.textContent = text === undefined || text === null ? "" : String(text);
  if (numeric) td.className = "num";
  row.appendChild(td);
  return td;
}

function fill(tableId, items, makeRow) {
  const body = $(tableId).tBodies[0];
  const rows = document.createDocumentFragment();
  for (const item of items) {
    const tr = document.createElement("tr");
    makeRow(tr, item);
    rows.appendChild(tr);
  }
  body.replaceChildren(rows);
}

function options(selectId, values, keep) {
  const select = $(selectId);
  const current = select.value;
  const now = Array.from(select.options).map((o) => o.value).join("\n");
  if (now === values.join("\n")) return;
  select.replaceChildren(...values.map((v) => { const o = document.createElement("option"); o.value = v; o.textContent = v; return o; }));
  if (keep && values.includes(current)) select.value = current;
}

const statusNames = { I: "resting", F: "filled", C: "cancelled" };
const price = (p) => (typeof p === "number" ? +p.toPrecision(10) : "");
const money = (x) => (typeof x === "number" ? x.toFixed(2) : "");

function render(s) {
  state = s;
  $("trading-day").textContent = s.simulator.tradingDay;
  fill("sessions", s.sessions, (tr, x) => {
    tr.dataset.session = x.session;
    cell(tr, x.session, true); cell(tr, x.front); cell(tr, x.investor); cell(tr, x.loggedInSince); cell(tr, x.unsent, true);
    const b = document.createElement("button");
    b.textContent = "drop"; b.className = "drop"; b.dataset.session = x.session;
    b.addEventListener("click", () => act("/api/drop", { session: x.session }));
    cell(tr, "").appendChild(b);
  });
  fill("instruments", s.instruments, (tr, x) => {
    tr.dataset.instrument = x.id;
    cell(tr, x.id); cell(tr, x.exchange); cell(tr, price(x.last), true); cell(tr, price(x.bid), true); cell(tr, price(x.ask), true);
    cell(tr, x.volume, true);
    const m = cell(tr, x.open ? "open" : "closed"); if (!x.open) m.className = "closed";
  });
  const ids = s.instruments.map((x) => x.id);
  options("book-instrument", ids, true);
  options("price-instrument", ids, true);
  const exchanges = s.exchanges.map((x) => x.id);
  options("market-exchange", exchanges, true);
  options("status-exchange", exchanges, true);
  const book = s.book;
  if (book) {
    $("book-last").textContent = price(book.last);
    const rows = [];
    for (const a of book.asks.slice().reverse()) rows.push({ side: "ask", ...a });
    for (const b of book.bids) rows.push({ side: "bid", ...b });
    fill("book", rows, (tr, x) => {
      tr.className = x.side + (x.orders ? " mine" : "");
      tr.dataset.price = x.price;
      if (x.side === "bid") { cell(tr, x.orders || "", true); cell(tr, x.qty || "", true); cell(tr, price(x.price), true); cell(tr, ""); cell(tr, ""); }
      else { cell(tr, ""); cell(tr, ""); cell(tr, price(x.price), true); cell(tr, x.qty || "", true); cell(tr, x.orders || "", true); }
    });
    drawChart(book.chart || []);
  }
  fill("orders", s.orders, (tr, o) => {
    tr.dataset.order = o.OrderSysID; tr.dataset.ref = o.OrderRef;
    cell(tr, o.OrderSysID); cell(tr, o.InvestorID); cell(tr, o.InstrumentID); cell(tr, o.BSFlag === "B" ? "buy" : "sell");
    cell(tr, o.OCFlag === "0" || o.OCFlag === "O" ? "open" : "close"); cell(tr, price(o.Price), true); cell(tr, o.Qty, true);
    cell(tr, o.QtyLeft, true); cell(tr, statusNames[o.OrderStatus] || o.OrderStatus); cell(tr, o.OrderTime); cell(tr, o.OrderRef);
  });
  fill("trades", s.trades, (tr, t) => {
    cell(tr, t.MatchID); cell(tr, t.InvestorID); cell(tr, t.InstrumentID); cell(tr, t.BSFlag === "B" ? "buy" : "sell");
    cell(tr, t.OCFlag === "0" || t.OCFlag === "O" ? "open" : "close"); cell(tr, price(t.Price), true); cell(tr, t.Qty, true);
    cell(tr, t.MatchTime); cell(tr, t.OrderSysID);
  });
  fill("accounts", s.accounts, (tr, a) => {
    cell(tr, a.investor); for (const k of ["balance", "closedPL", "fee", "margin", "frozen", "free"]) cell(tr, money(a[k]), true);
  });
  const positions = [];
  for (const a of s.accounts) for (const p of a.positions) positions.push({ investor: a.investor, ...p });
  fill("positions", positions, (tr, p) => {
    cell(tr, p.investor); cell(tr, p.instrument); cell(tr, p.direction); cell(tr, p.qty, true); cell(tr, p.ydQty, true);
    cell(tr, p.closing, true); cell(tr, price(p.avgPrice), true); cell(tr, money(p.margin), true);
  });
  const flows = [{ name: "public", last: s.flows.public }];
  for (const [investor, last] of Object.entries(s.flows.private)) flows.push({ name: "private " + investor, last });
  fill("flows", flows, (tr, f) => { tr.dataset.flow = f.name; cell(tr, f.name); cell(tr, f.last, true); });
  const c = s.commit;
  $("commit").textContent = c.stateFile === null ? "no state file (state in memory)"
    : "#" + c.last + (c.at ? " at " + c.at : "") + " in " + c.stateFile + (c.refusing ? " (cannot be written)" : "");
}

function drawChart(points) {
  const line = $("chart-line");
  if (points.length < 2) { line.setAttribute("points", ""); return; }
  const t0 = points[0][0], t1 = points[points.length - 1][0];
  let lo = Infinity, hi = -Infinity;
  for (const p of points) { lo = Math.min(lo, p[1]); hi = Math.max(hi, p[1]); }
  if (hi === lo) { hi += 1; lo -= 1; }
  const xy = points.map((p) => ((p[0] - t0) / Math.max(1, t1 - t0) * 400).toFixed(1) + "," + (155 - (p[1] - lo) / (hi - lo) * 150).toFixed(1));
  line.setAttribute("points", xy.join(" "));
}

function streamQuery() {
  const q = new URLSearchParams();
  if ($("book-instrument").value) q.set("instrument", $("book-instrument").value);
  if ($("filter-investor").value) q.set("investor", $("filter-investor").value.trim());
  if ($("filter-instrument").value) q.set("orderInstrument", $("filter-instrument").value.trim());
  if ($("filter-status").value) q.set("status", $("filter-status").value);
  return q.toString();
}

// Server-sent events read through fetch, so that a token can go with them.
async function openStream() {
  if (streamAbort) streamAbort.abort();
  const abort = new AbortController();
  streamAbort = abort;
  try {
    const response = await fetch("/api/events?" + streamQuery(), { headers: headers(), signal: abort.signal });
    if (!response.ok) throw new Error("HTTP " + response.status);
    $("status").textContent = "live"; $("status").className = "ok";
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let text = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      text += decoder.decode(value, { stream: true });
      let end;
      while ((end = text.indexOf("\n\n")) >= 0) {
        const event = text.slice(0, end);
        text = text.slice(end + 2);
        const data = event.split("\n").filter((l) => l.startsWith("data: ")).map((l) => l.slice(6)).join("\n");
        if (data) render(JSON.parse(data));
      }
    }
  } catch (e) {
    if (abort.signal.aborted) return;
  }
  if (streamAbort !== abort) return;
  $("status").textContent = "reconnecting"; $("status").className = "down";
  setTimeout(() => { if (streamAbort === abort) openStream(); }, 1000);
}

async function act(path, body) {
  const out = $("action-result");
  try {
    const response = await fetch(path, { method: "POST", headers: headers({ "Content-Type": "application/json" }), body: JSON.stringify(body) });
    const answer = await response.json();
    out.className = response.ok ? "" : "error";
    out.textContent = (response.ok ? "done: " : "refused: ") + path + " " + JSON.stringify(response.ok ? answer : answer.error);
  } catch (e) {
    out.className = "error";
    out.textContent = "failed: " + path + " " + e.message;
  }
}

const number = (id) => Number($(id).value || 0);
function onSubmit(formId, f) { $(formId).addEventListener("submit", (e) => { e.preventDefault(); f(); }); }
onSubmit("form-price", () => {
  const body = { instrument: $("price-instrument").value, price: Number($("price-value").value) };
  if ($("price-level-qty").value) body.levelQty = number("price-level-qty");
  act("/api/price", body);
});
onSubmit("form-walk", () => { const r = $("walk-rate").value.trim(); act("/api/walk", { rate: r === "max" ? "max" : Number(r) }); });
$("market-open").addEventListener("click", () => act("/api/market", { exchange: $("market-exchange").value, open: true }));
$("market-close").addEventListener("click", () => act("/api/market", { exchange: $("market-exchange").value, open: false }));
onSubmit("form-status", () => act("/api/market-status", { exchange: $("status-exchange").value, status: $("status-code").value }));
$("drop-all").addEventListener("click", () => act("/api/drop", {}));
onSubmit("form-fault", () => act("/api/fault", {
  dropAfter: number("fault-drop-after"), oversizeAfter: number("fault-oversize-after"), delayMs: number("fault-delay-ms"),
  silent: $("fault-silent").checked, splitFrames: $("fault-split-frames").checked,
}));
onSubmit("form-roll", () => act("/api/roll", $("roll-day").value ? { day: $("roll-day").value.trim() } : {}));
for (const id of ["book-instrument", "filter-status"]) $(id).addEventListener("change", openStream);
for (const id of ["filter-investor", "filter-instrument"]) $(id).addEventListener("change", openStream);
openStream();
