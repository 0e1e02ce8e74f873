import { describe, expect, it } from 'vitest';
import { PEAK, SAMPLE_RATE, SECONDS, chimeSamples, wav } from './chime';

describe('the chime', () => {
  const samples = chimeSamples();

  it('is soft, and silent at both ends (no click when it starts or stops)', () => {
    const peak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    expect(peak).toBeCloseTo(PEAK, 5);
    expect(Math.abs(samples[0])).toBeLessThan(1e-3);
    expect(Math.abs(samples[samples.length - 1])).toBeLessThan(1e-3);
    expect(samples.length).toBe(Math.round(SAMPLE_RATE * SECONDS));
  });

  it('dies away: the last fifth is much quieter than the first', () => {
    const rms = (from: number, to: number) =>
      Math.sqrt(samples.slice(from, to).reduce((s, v) => s + v * v, 0) / (to - from));
    const fifth = Math.floor(samples.length / 5);
    expect(rms(samples.length - fifth, samples.length)).toBeLessThan(rms(0, fifth) / 10);
  });

  it('is written as a 16-bit mono PCM WAV file', () => {
    const file = wav(new Float32Array([0, 0.5, -1, 2]), 8000);
    const view = new DataView(file.buffer);
    const text = (at: number, n: number) => String.fromCharCode(...file.slice(at, at + n));
    expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(view.getUint32(4, true)).toBe(file.length - 8);
    expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true)]).toEqual([1, 1, 8000]);
    expect([view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([16000, 2, 16]);
    expect(view.getUint32(40, true)).toBe(8);
    expect([0, 1, 2, 3].map((i) => view.getInt16(44 + i * 2, true))).toEqual([0, 16384, -32767, 32767]);
  });
});
