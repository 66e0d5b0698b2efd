// A relay on a port of its own: the address one shell is started with as its
// backend, forwarding each request to the backend the current test file
// registered (POST /__relay/target with the backend's address as the body).
// With it the page tests share one shell while each file keeps its own fake
// backend, and no test needs a fixed port.
import http from 'node:http';

export async function startRelay() {
  let target = null;
  const server = http.createServer((req, res) => {
    if (req.url === '/__relay/target' && req.method === 'POST') {
      let body = '';
      req.setEncoding('utf8').on('data', (d) => { body += d; }).on('end', () => {
        target = new URL(body.trim());
        res.writeHead(204).end();
      });
      return;
    }
    if (!target) {
      res.writeHead(502).end();
      return;
    }
    const out = http.request({ host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    out.on('error', () => res.destroy());
    res.on('close', () => out.destroy());
    req.pipe(out);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  };
}

// Sends the relay's requests to `backendUrl` from now on.
export async function relayTo(relayUrl, backendUrl) {
  const r = await fetch(`${relayUrl}/__relay/target`, { method: 'POST', body: backendUrl, signal: AbortSignal.timeout(5000) });
  if (r.status !== 204) throw new Error(`the relay at ${relayUrl} refused the target (${r.status})`);
}
