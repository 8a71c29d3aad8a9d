CREATE TABLE IF NOT EXISTS orders (
  id TEXT PRIMARY KEY,
  site TEXT NOT NULL,
  at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'new',
  name TEXT,
  phone TEXT,
  wilaya INTEGER,
  wilaya_name TEXT,
  commune TEXT,
  address TEXT,
  qty INTEGER,
  product TEXT,
  unit_price INTEGER,
  delivery INTEGER,
  total INTEGER,
  currency TEXT,
  note TEXT DEFAULT '',
  ip TEXT,
  page TEXT,
  items TEXT
);
CREATE INDEX IF NOT EXISTS orders_site_at ON orders(site, at)
