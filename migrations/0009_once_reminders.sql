-- A reminder due once, at an instant (RFC 3339, UTC), instead of by its schedule (whose column then holds ""). NULL:
-- scheduled, as every reminder before this column. It is switched off when it has fired.
ALTER TABLE reminders ADD COLUMN once_at TEXT;
