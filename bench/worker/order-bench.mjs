// Times the order worker in workerd for a generated store of 300 items: accepted and refused orders, 1 000 each,
// and the size of the store's worker script. Prints figures only.
import { gzipSync } from 'node:zlib';
import { buildWorker, sampleStore } from '../../tests/worker/build.mjs';
import { freshAddress, startStore, validOrder } from '../../tests/worker/harness.mjs';

const ITEMS = 300;
const REQUESTS = 1000;
const WARM_UP = 50;

function generatedStore() {
  const items = {};
  for (let i = 0; i < ITEMS; i += 1) {
    const options = {};
    ['S', 'M', 'L'].forEach((label, j) => {
      options[`o${i}x${j}`.padEnd(6, '0')] = {
        label: `${label} — لون ${j + 1}`,
        price: 1500 + i * 10 + j * 200,
        max: j === 2 ? -1 : i % 3 === 0 ? 0 : 20 + j,
        ...(i % 2 === 0 ? { variant: 100000 + i * 3 + j } : {}),
      };
    });
    items[`it${String(i).padStart(6, '0')}`] = { name: `قميص قطني رقم ${i + 1} <Coton & Lin>`, options };
  }
  return { ...sampleStore, store: 'متجر القياس', items };
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// send: () => answer promise
async function timeRequests(send, expectedStatus) {
  const times = [];
  for (let i = 0; i < WARM_UP + REQUESTS; i += 1) {
    const started = process.hrtime.bigint();
    const answer = await send();
    const elapsed = Number(process.hrtime.bigint() - started) / 1e6;
    if (answer.status !== expectedStatus) throw new Error(`status ${answer.status}: ${answer.text}`);
    if (i >= WARM_UP) times.push(elapsed);
  }
  return times.sort((a, b) => a - b);
}

const config = generatedStore();
const script = buildWorker(config);
const cart = [
  { item: 'it000001', opt: 'o1x000', qty: 2 },
  { item: 'it000150', opt: 'o150x1', qty: 1 },
  { item: 'it000299', opt: 'o299x0', qty: 3 },
];
const store = await startStore({ config });
try {
  const order = (orderCart) => () => store.post(validOrder({ cart: orderCart }), { ip: freshAddress() });
  const accepted = await timeRequests(order(cart), 200);
  const refused = await timeRequests(order([...cart, { item: 'it000002', opt: 'o2x200' }]), 409);
  const transport = await timeRequests(() => store.request('/api/order'), 405);
  const line = (name, times) =>
    `${name.padEnd(26)} median ${percentile(times, 50).toFixed(2)} ms   p99 ${percentile(times, 99).toFixed(2)} ms`;
  console.log(`order worker, store of ${ITEMS} items, ${REQUESTS} requests each`);
  console.log('times are round trips from node through miniflare, D1 simulation included');
  console.log(line('accepted order (3 lines)', accepted));
  console.log(line('refused order (sold out)', refused));
  console.log(line('GET /api/order (transport)', transport));
  console.log(
    `worker script: ${Buffer.byteLength(script)} bytes (${gzipSync(script).length} gzipped), ` +
      `template ${Buffer.byteLength(buildWorker({}))} bytes`,
  );
} finally {
  await store.dispose();
}
