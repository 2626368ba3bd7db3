// A client of the serve host's command channel that costs what a browser's fetch costs: its
// connections are kept open from call to call (as a browser keeps them to the page's own
// host), and a call is one request written on one of them, its answer read whole. Node's own
// fetch sets up more per call; the page benchmarks time the channel through this one.
import { Agent, request } from 'node:http';

/**
 * A fetch for the host at `origin`: up to six connections kept open, as a browser holds to one
 * host. The answer is a Response with the whole body read.
 */
export function keptAliveFetch(origin) {
  const agent = new Agent({ keepAlive: true, maxSockets: 6 });
  const { hostname, port } = new URL(origin);
  const fetchKeptAlive = async (input, init = {}) => {
    // The page sends a long body as a Blob, else text.
    const body =
      init.body === undefined || init.body === null
        ? undefined
        : init.body instanceof Blob
          ? Buffer.from(await init.body.arrayBuffer())
          : Buffer.from(String(init.body));
    return new Promise((resolve, reject) => {
      const url = new URL(String(input), origin);
      const headers = Object.fromEntries(new Headers(init.headers ?? {}));
      if (body !== undefined) headers['content-length'] = String(body.length);
      const req = request({ agent, hostname, port, method: init.method ?? 'GET', path: url.pathname + url.search, headers }, (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('error', reject);
        res.on('end', () => {
          const answer = new Headers();
          for (const [name, value] of Object.entries(res.headers)) if (typeof value === 'string') answer.set(name, value);
          resolve(new Response(Buffer.concat(chunks), { status: res.statusCode ?? 0, headers: answer }));
        });
      });
      req.on('error', reject);
      req.end(body);
    });
  };
  return Object.assign(fetchKeptAlive, { close: () => agent.destroy() });
}
