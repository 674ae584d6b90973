// Writes the Wireshark dissector of DRAQ (a Lua script) from the field
// dictionary, the record member lists and the two message catalogs, at
// build time: every field, every record and every service name comes from
// those tables (through decode/PackageLayout, as the decoder reads them),
// none is typed here.
//
// Usage: generate_dissector OUTPUT.lua

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>

#include "DRAQ/DRAQRule.h"
#include "decode/PackageLayout.h"

namespace {

// A GBK description in UTF-8, as a Lua string of escaped bytes.
std::string LuaBytes(const char* gbk) {
    char utf8[512] = {0};
    char* in = const_cast<char*>(gbk);
    char* o = utf8;
    std::size_t inLeft = strlen(gbk), outLeft = sizeof utf8 - 1;
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        fprintf(stderr, "generate_dissector: a description is not GBK\n");
        exit(1);
    }
    iconv_close(cd);
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\%u", *p);
        out += esc;
    }
    return out + "\"";
}

const char kHead[] = R"LUA(-- The Wireshark dissector of DRAQ, generated from the protocol's field
-- dictionary and message catalogs by the build of mirelquorl: do not edit.
-- Install: copy to ~/.local/lib/wireshark/plugins/ (or run tshark -X lua_script:quorl.lua).
-- The TCP ports are in the protocol's preferences (default: quorl-sim's 17001 and 17002).

local draq = Proto("draq", "DRAQ")
local pf_length = ProtoField.uint32("draq.length", "Frame length")
local pf_service = ProtoField.string("draq.service", "Service")
local pf_serviceno = ProtoField.uint16("draq.serviceno", "Service number")
local pf_record = ProtoField.uint32("draq.record", "Record")
local pf_unknown = ProtoField.bytes("draq.unknown", "Unknown field")
local ef_malformed = ProtoExpert.new("draq.malformed", "Malformed DRAQ package", expert.group.MALFORMED, expert.severity.ERROR)
local fields = { pf_length, pf_service, pf_serviceno, pf_record, pf_unknown }
local dictionary = {}  -- tag: the first entry with it, for a field outside any known record
local by_name = {}

-- inner: the record a nested record or a list carries when no record says.
-- secret: the value is shown as ****** (the bytes stay in the packet's hex);
-- for a record or a list, it may hold a secret field: its item has no value
-- (its bytes would show the secret), only its members.
local function entry(tag, abbr, name, type, maxlen, kind, desc, secret, inner)
  local f
  if kind ~= 0 and secret then f = ProtoField.none("draq." .. abbr, name, desc)
  elseif kind ~= 0 then f = ProtoField.bytes("draq." .. abbr, name, base.NONE, desc)
  elseif type == "C" and maxlen == 0 then f = ProtoField.string("draq." .. abbr, name, base.ASCII, desc)
  elseif type == "C" then f = ProtoField.string("draq." .. abbr, name, base.UNICODE, desc)
  elseif type == "S" then f = ProtoField.int16("draq." .. abbr, name, base.DEC, nil, nil, desc)
  elseif type == "I" then f = ProtoField.int32("draq." .. abbr, name, base.DEC, nil, nil, desc)
  elseif type == "L" then f = ProtoField.int64("draq." .. abbr, name, base.DEC, nil, nil, desc)
  elseif type == "D" then f = ProtoField.double("draq." .. abbr, name, desc)
  elseif type == "F" then f = ProtoField.float("draq." .. abbr, name, desc)
  else f = ProtoField.bytes("draq." .. abbr, name, base.NONE, desc) end
  local e = { field = f, name = name, type = type, maxlen = maxlen, kind = kind, tag = tag, inner = inner,
              secret = secret }
  if not dictionary[tag] then dictionary[tag] = e end
  by_name[name] = e
  fields[#fields + 1] = f
end

-- A layout: for each tag, the members with it in wire order, { e = entry,
-- inner = layout of the record inside }. Members sharing a tag are read in
-- that order. The layouts are resolved once every record is known.
local layouts, bodies, flow_bodies, pending = {}, {}, { [1] = {}, [2] = {} }, {}
local function record(name, members)
  layouts[name] = {}
  pending[#pending + 1] = { layouts[name], members }
end
local function body(service, kind, members)
  local l = {}
  if kind < 0 then bodies[service] = l else flow_bodies[service][kind] = l end
  pending[#pending + 1] = { l, members }
end
local function resolve()
  for _, e in pairs(by_name) do e.inner = e.inner and layouts[e.inner] end
  for _, p in ipairs(pending) do
    local l = p[1]
    for _, m in ipairs(p[2]) do
      local e = by_name[m[1]]
      l[e.tag] = l[e.tag] or {}
      table.insert(l[e.tag], { e = e, inner = m[2] and layouts[m[2]] })
    end
  end
end

local RECORD, LIST = 1, 2
)LUA";

const char kTail[] = R"LUA(
resolve()
draq.fields = fields
draq.experts = { ef_malformed }
draq.prefs.ports = Pref.range("TCP ports", "17001,17002", "TCP ports of DRAQ fronts", 65535)

local function service_name(number, request)
  if number == 1 or number == 2 then
    local kinds = flows[number] or {}
    return (number == 1 and "PrivateFlow" or "PublicFlow") .. (kinds[request] and ("/" .. kinds[request]) or "")
  end
  return services[number] or ("Service" .. number)
end

-- The fields of [offset, stop) at tree; false at a fault, marked malformed.
local walk
local function malformed(tree, tvb, offset, text)
  tree:add_proto_expert_info(ef_malformed, text .. " at offset " .. offset)
  return false
end

local function value(tree, e, whole, vr, n)
  if e.type == "C" then
    -- An empty value is shown on its field header; texts are GBK.
    if n == 0 then return tree:add(e.field, whole, "") end
    if e.secret then return tree:add(e.field, vr, "******") end
    return tree:add_packet_field(e.field, vr, ENC_GB18030)
  end
  local width = ({ S = 2, I = 4, L = 8, D = 8, F = 4 })[e.type]
  if n ~= width then
    local item = tree:add(pf_unknown, vr)
    item:set_text(e.name .. ": " .. n .. " bytes, not a number of " .. (width or 0))
    return item
  end
  if e.type == "S" or e.type == "I" then return tree:add(e.field, vr, vr:int()) end
  if e.type == "L" then return tree:add(e.field, vr, vr:int64()) end
  if e.type == "D" then return tree:add(e.field, vr, vr:float()) end
  return tree:add(e.field, vr, vr:float())
end

-- The entry a field with this tag stands for in layout, and the layout of
-- the record inside it; seen counts the tags met so far in the record.
local function member(layout, seen, tag)
  local choices = layout and layout[tag]
  if not choices then
    local e = dictionary[tag]
    return e, e and e.inner
  end
  local k = (seen[tag] or 0) + 1
  seen[tag] = k
  local m = choices[math.min(k, #choices)]
  return m.e, m.inner
end

-- Whether the fields of [offset, stop), read as walk reads them, hold a
-- secret: a record outside its layout (a tag it does not list) may.
local holds_secret
local function records_hold_secret(tvb, pos, stop, depth, layout)
  while stop - pos >= 4 do
    local len = tvb(pos, 4):uint()
    if len > stop - pos - 4 then return false end
    if holds_secret(tvb, pos + 4, pos + 4 + len, depth, layout) then return true end
    pos = pos + 4 + len
  end
  return false
end
holds_secret = function(tvb, offset, stop, depth, layout)
  local seen = {}
  while stop - offset >= 8 and depth <= 32 do
    local ext = tvb(offset + 2, 2):uint()
    if stop - offset < 8 + ext then return false end
    local n = tvb(offset + 4 + ext, 4):uint()
    local start = offset + 8 + ext
    if n > stop - start then return false end
    local e, inner = member(layout, seen, tvb(offset, 2):uint())
    if e and e.secret then return true end
    if e and e.kind == RECORD and holds_secret(tvb, start, start + n, depth + 1, inner) then return true end
    if e and e.kind == LIST and records_hold_secret(tvb, start, start + n, depth + 2, inner) then return true end
    offset = start + n
  end
  return false
end

-- The item of a record or a list: its field, which has no value when the
-- entry may hold a secret and the bytes otherwise; its name alone when it
-- holds one all the same (a tag its layout does not list).
local function enclosing(tree, e, whole, secret)
  if secret then return tree:add(whole, e.name) end
  return tree:add(e.field, whole)
end

walk = function(tvb, tree, offset, stop, depth, layout)
  local seen = {}
  while offset < stop do
    if stop - offset < 8 then return malformed(tree, tvb, offset, "field header cut short") end
    local tag = tvb(offset, 2):uint()
    local ext = tvb(offset + 2, 2):uint()
    if stop - offset < 8 + ext then return malformed(tree, tvb, offset, "field extension runs past its package") end
    local n = tvb(offset + 4 + ext, 4):uint()
    local start = offset + 8 + ext
    if n > stop - start then return malformed(tree, tvb, offset, "field value runs past its package") end
    local whole = tvb(offset, 8 + ext + n)
    local vr = n > 0 and tvb(start, n) or nil
    local e, inner = member(layout, seen, tag)
    if depth > 32 then return malformed(tree, tvb, offset, "packages nested too deep") end
    if not e then
      tree:add(pf_unknown, whole):set_text("Unknown tag " .. tag .. " (" .. n .. " bytes)")
    elseif e.kind == RECORD then
      local sub = enclosing(tree, e, whole, not e.secret and holds_secret(tvb, start, start + n, depth + 1, inner))
      sub:set_text(e.name)
      if not walk(tvb, sub, start, start + n, depth + 1, inner) then return false end
    elseif e.kind == LIST then
      local sub = enclosing(tree, e, whole, not e.secret and records_hold_secret(tvb, start, start + n, depth + 2, inner))
      local pos, count = start, 0
      while pos < start + n do
        if start + n - pos < 4 then return malformed(sub, tvb, pos, "record length cut short") end
        local len = tvb(pos, 4):uint()
        if len > start + n - pos - 4 then return malformed(sub, tvb, pos, "record runs past its list") end
        local item = sub:add(pf_record, tvb(pos, 4 + len), count)
        item:set_text("#" .. count)
        if not walk(tvb, item, pos + 4, pos + 4 + len, depth + 2, inner) then return false end
        pos = pos + 4 + len
        count = count + 1
      end
      sub:set_text(e.name .. " (" .. count .. " records)")
    else
      value(tree, e, whole, vr or whole, n)
    end
    offset = start + n
  end
  return true
end

local function package_length(tvb, pinfo, offset)
  -- A length the capture did not keep whole: the rest is one package cut short.
  if tvb:len() - offset < 4 then return tvb:reported_length_remaining(offset) end
  local n = tvb(offset, 4):uint()
  if n > 8188 then return tvb:len() - offset end  -- not a frame: the rest is shown as malformed
  return n + 4
end

local summarized = -1
local function dissect_frame(tvb, pinfo, root)
  if tvb:len() < 4 then
    local tree = tvb:len() > 0 and root:add(draq, tvb()) or root:add(draq)
    malformed(tree, tvb, 0, "package length kept in part by the capture (" .. tvb:len() .. " bytes)")
    pinfo.cols.info:set("DRAQ [Malformed: cut short by the capture]")
    return tvb:len()
  end
  local n = tvb(0, 4):uint()
  local tree = root:add(draq, tvb())
  tree:add(pf_length, tvb(0, 4))
  if n > 8188 then
    malformed(tree, tvb, 0, "frame announces " .. n .. " bytes, more than 8188")
    pinfo.cols.info:append(" [Malformed frame]")
    return tvb:len()
  end
  if tvb:len() < 4 + n then
    -- Kept in part by the capture (its snapshot length): nothing past it is read.
    malformed(tree, tvb, 0, "package of " .. n .. " bytes kept in part by the capture (" .. (tvb:len() - 4) .. " bytes)")
    pinfo.cols.info:set("DRAQ [Malformed: cut short by the capture]")
    return tvb:len()
  end
  -- The head's numbers name the package and the record its body carries.
  local service, request, endflag = 0, 0, 0
  if n >= 8 and tvb(4, 2):uint() == 1009 then
    local hn = tvb(8, 4):uint()
    local pos, stop = 12, math.min(12 + hn, 4 + n)
    while pos + 8 <= stop do
      local tag, ext = tvb(pos, 2):uint(), tvb(pos + 2, 2):uint()
      if pos + 8 + ext > stop then break end
      local vn = tvb(pos + 4 + ext, 4):uint()
      local vs = pos + 8 + ext
      if vn > stop - vs then break end
      if tag == 1008 and vn == 2 then service = tvb(vs, 2):int() end
      if tag == 1003 and vn == 4 then request = tvb(vs, 4):int() end
      if tag == 1004 and vn == 4 then endflag = tvb(vs, 4):uint() end
      pos = vs + vn
    end
  end
  local body
  if service == 1 or service == 2 then body = flow_bodies[service][request] else body = bodies[service] end
  local package = { [1009] = { { e = by_name.ApiHead, inner = layouts.ApiHead } },
                    [1010] = { { e = by_name.ApiBody, inner = body } } }
  local ok = walk(tvb, tree, 4, 4 + n, 0, package)
  local name = service == 0 and "Heartbeat" or service_name(service, request)
  tree:add(pf_service, tvb(0, 4), name)
  tree:add(pf_serviceno, tvb(0, 4), service)
  tree:append_text(", " .. name .. " (service " .. service .. ", request " .. request .. ", end " .. endflag .. ")")
  -- The first package of a segment sets the summary, the next ones add to it.
  if summarized ~= pinfo.number then
    summarized = pinfo.number
    pinfo.cols.info:set("DRAQ " .. name)
  else
    pinfo.cols.info:append(", " .. name)
  end
  if not ok then pinfo.cols.info:append(" [Malformed]") end
  return 4 + n
end

function draq.dissector(tvb, pinfo, root)
  pinfo.cols.protocol = "DRAQ"
  if tvb:len() < tvb:reported_len() then
    -- Kept in part by the capture (its snapshot length): nothing can be put
    -- back together. The whole packages it holds, then the one it cut.
    local offset = 0
    while offset < tvb:len() do
      local left = tvb:len() - offset
      local n = left >= 4 and tvb(offset, 4):uint() or nil
      if not n or n > 8188 or 4 + n > left then
        dissect_frame(tvb:range(offset):tvb(), pinfo, root)
        return
      end
      dissect_frame(tvb(offset, 4 + n):tvb(), pinfo, root)
      offset = offset + 4 + n
    end
    local tree = root:add(draq)
    malformed(tree, tvb, offset, "package length kept in part by the capture (0 bytes)")
    pinfo.cols.info:append(" [Malformed: cut short by the capture]")
    return
  end
  dissect_tcp_pdus(tvb, root, 4, package_length, dissect_frame)
end

local registered = {}
local function register_ports()
  local tcp = DissectorTable.get("tcp.port")
  for _, port in ipairs(registered) do tcp:remove(port, draq) end
  registered = {}
  for first, last in tostring(draq.prefs.ports):gmatch("(%d+)%-?(%d*)") do
    for port = tonumber(first), tonumber(last ~= "" and last or first) do
      tcp:add(port, draq)
      registered[#registered + 1] = port
    end
  end
end
draq.prefs_changed = register_ports
register_ports()
)LUA";

// Whether a record may hold a secret field, at any depth.
bool HoldsSecret(const quorl_decode::RecordLayout& r, std::set<const quorl_decode::RecordLayout*>& seen) {
    if (!seen.insert(&r).second) return false;
    for (const quorl_decode::Member& m : r.members) {
        if (quorl_decode::IsSecret(m.entry->name)) return true;
        for (const quorl_decode::RecordLayout* inner : {m.inner, quorl_decode::RecordOfEntry(*m.entry)})
            if (inner && HoldsSecret(*inner, seen)) return true;
    }
    return false;
}

// The records and lists that may hold a secret field, by name: their own
// bytes are never a value in the dissector. An entry carries its record of
// the dictionary, the record a member list gives it, and for a package's
// body every service's body.
std::set<std::string> EnclosingSecrets() {
    std::set<std::string> names;
    auto mark = [&](const char* name, const quorl_decode::RecordLayout* r) {
        std::set<const quorl_decode::RecordLayout*> seen;
        if (r && HoldsSecret(*r, seen)) names.insert(name);
    };
    for (const quorl_decode::FieldEntry& e : quorl_decode::Dictionary())
        if (e.kind & (DRAQ_KIND_RECORD | DRAQ_KIND_LIST)) mark(e.name, quorl_decode::RecordOfEntry(e));
    auto members = [&](const quorl_decode::RecordLayout& r) {
        for (const quorl_decode::Member& m : r.members) mark(m.entry->name, m.inner);
    };
    members(quorl_decode::PackageLayout());
    for (const quorl_decode::RecordLayout& r : quorl_decode::Records()) members(r);
    for (const quorl_decode::ServiceBody& b : quorl_decode::Bodies()) {
        members(b.body);
        mark(b.body.name.c_str(), &b.body);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: generate_dissector OUTPUT.lua\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    fputs(kHead, out);
    // Every entry of both libraries; a name met twice would get its tag in
    // its filter name.
    std::set<std::string> names;
    const std::set<std::string> enclosingSecrets = EnclosingSecrets();
    for (const quorl_decode::FieldEntry& e : quorl_decode::Dictionary()) {
        std::string abbr = e.name;
        if (!names.insert(abbr).second) abbr += "_" + std::to_string(e.tag);
        const int k = (e.kind & DRAQ_KIND_RECORD) ? 1 : (e.kind & DRAQ_KIND_LIST) ? 2 : 0;
        const quorl_decode::RecordLayout* inner = quorl_decode::RecordOfEntry(e);
        const bool secret = quorl_decode::IsSecret(e.name) || (k != 0 && enclosingSecrets.count(e.name));
        fprintf(out, "entry(%u, \"%s\", \"%s\", \"%c\", %u, %d, %s, %s%s)\n", e.tag, abbr.c_str(), e.name, e.type,
                e.maxlen, k, LuaBytes(e.desc).c_str(), secret ? "true" : "false",
                inner ? (", \"" + inner->name + "\"").c_str() : "");
    }
    // Every record's members, and each service's body.
    auto members = [](const quorl_decode::RecordLayout& r) {
        std::string list = "{";
        for (const quorl_decode::Member& m : r.members) {
            list += " { \"" + std::string(m.entry->name) + "\"";
            if (m.inner) list += ", \"" + m.inner->name + "\"";
            list += " },";
        }
        return list + " }";
    };
    for (const quorl_decode::RecordLayout& r : quorl_decode::Records())
        fprintf(out, "record(\"%s\", %s)\n", r.name.c_str(), members(r).c_str());
    for (const quorl_decode::ServiceBody& b : quorl_decode::Bodies())
        fprintf(out, "body(%u, %d, %s)\n", b.serviceNo, b.flowKind, members(b.body).c_str());

    fputs("\nservices = {\n  [0] = \"Heartbeat\",\n  [3] = \"FlowSubscribeReq\",\n  [4] = \"FlowSubscribeRsp\",\n", out);
    std::set<unsigned> seen{0, 3, 4};
    auto service = [&](unsigned number, const char* name) {
        if (seen.insert(number).second) fprintf(out, "  [%u] = \"%s\",\n", number, name);
    };
#define DRAQ_REQUEST(name, number, field, record) service(number, #name);
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_LIST_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) service(number, #stem);
#include "traderapi/TradeCatalog.def"
#define DRAQ_REQUEST(name, number, field, record) service(number, #name);
#define DRAQ_LOGIN_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_SINGLE_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_LIST_RESPONSE(stem, number, field, record) service(number, #stem);
#define DRAQ_DIRECT_NOTIFICATION(stem, number, field, record) service(number, #stem);
#include "quotapi/QuotCatalog.def"
    fputs("}\nflows = { [1] = {}, [2] = {} }\n", out);
#define DRAQ_FLOW_KIND(flow, kind, stem) fprintf(out, "flows[%d][%d] = \"%s\"\n", flow, kind, #stem);
#include "traderapi/TradeCatalog.def"
    fputs(kTail, out);
    return fclose(out) == 0 ? 0 : 1;
}
