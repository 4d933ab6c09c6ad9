// Holds the launcher's game-entry verdicts (one JSON object a line on stdin, from
// build/fuzz/bin/entry_corpus) against Node's WHATWG URL parser: an address is an
// entry only where Node reads it as http(s) on a host of the game's or the login
// site, read by Node too, that host the one the launcher read, and https where
// either site is. Where Node fails or reads another host, it is none.
'use strict';
const readline = require('readline');

function read(text) {
  if (!text) return null;
  try {
    const u = new URL(text);
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return null;
    // A final dot names the same host.
    let host = u.hostname;
    if (host.endsWith('.') && !host.startsWith('[')) host = host.slice(0, -1);
    return { host, secure: u.protocol === 'https:' };
  } catch (e) {
    return null;
  }
}

function isLiteral(host) {
  return host.startsWith('[') || /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/.test(host);
}

function onSite(host, site) {
  if (!host || !site) return false;
  if (host === site) return true;
  return !isLiteral(site) && host.endsWith('.' + site);
}

let total = 0, entries = 0, wrong = 0;
const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
rl.on('line', (line) => {
  if (!line) return;
  const c = JSON.parse(line);
  ++total;
  if (!c.entry) return;
  ++entries;
  const a = read(c.address), g = read(c.site), l = read(c.login);
  const why = [];
  if (!a) why.push('Node reads no web address');
  else {
    if (a.host !== c.host) why.push('Node reads host ' + JSON.stringify(a.host) + ', the launcher ' + JSON.stringify(c.host));
    if (!((g && onSite(a.host, g.host)) || (l && onSite(a.host, l.host)))) why.push('not on the site as Node reads it');
    if (!a.secure && ((g && g.secure) || (l && l.secure))) why.push('http from an https site');
  }
  if (why.length) {
    ++wrong;
    if (wrong <= 20) console.log('entry Node disagrees with: ' + JSON.stringify(c.address) + ' (site ' + c.site + '): ' + why.join('; '));
  }
});
rl.on('close', () => {
  console.log(`entry corpus against Node ${process.version}: ${total} addresses, ${entries} entries, ${wrong} that Node reads otherwise`);
  if (total === 0 || entries === 0) {
    console.log('entry corpus: nothing to check');
    process.exit(1);
  }
  process.exit(wrong === 0 ? 0 : 1);
});
