ALTER TABLE glow_styles ADD COLUMN name_position TEXT NOT NULL DEFAULT 'off';
ALTER TABLE glow_styles ADD COLUMN name_color TEXT;
