-- A reminder may be read in a place's wall-clock time: the zone's IANA name ("Europe/Berlin"). NULL: UTC, as every
-- reminder before this column.
ALTER TABLE reminders ADD COLUMN time_zone TEXT;
