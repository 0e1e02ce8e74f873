// The glow's sound: a soft two-note chime, made at build time so that the program ships no recording. Two sine
// notes a fifth apart (A5, then E6 a moment later), each with a quick rise, a slow decay and a faint octave above, at
// well under full scale; silent at both ends. Written as 16-bit mono PCM in a WAV file.

export const SAMPLE_RATE = 24_000;
export const SECONDS = 1.4;
export const PEAK = 0.35; // of full scale: soft beside the desktop's own sounds

const NOTES: ReadonlyArray<{ hz: number; start: number; gain: number }> = [
  { hz: 880, start: 0, gain: 1 },
  { hz: 1318.51, start: 0.16, gain: 0.8 },
];
const RISE = 0.008; // seconds
const DECAY = 0.32; // seconds for the level to fall to 1/e
const TAIL = 0.12; // seconds of fade to silence at the end

/** The chime's samples, each in [-PEAK, PEAK]. */
export function chimeSamples(): Float32Array {
  const count = Math.round(SAMPLE_RATE * SECONDS);
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const t = i / SAMPLE_RATE;
    let v = 0;
    for (const n of NOTES) {
      const local = t - n.start;
      if (local < 0) continue;
      const envelope = Math.min(1, local / RISE) * Math.exp(-local / DECAY);
      const phase = 2 * Math.PI * n.hz * local;
      v += n.gain * envelope * (Math.sin(phase) + 0.12 * Math.sin(2 * phase));
    }
    const tail = Math.min(1, (SECONDS - t) / TAIL);
    out[i] = v * Math.max(0, tail);
  }
  let max = 0;
  for (const v of out) max = Math.max(max, Math.abs(v));
  for (let i = 0; i < count; i++) out[i] = (out[i] / max) * PEAK;
  return out;
}

/** The samples as a WAV file. */
export function wav(samples: Float32Array, rate = SAMPLE_RATE): Uint8Array {
  const bytes = new Uint8Array(44 + samples.length * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, bytes.length - 8, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true); // the format chunk's size
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true); // bytes a second
  view.setUint16(32, 2, true); // bytes a frame
  view.setUint16(34, 16, true); // bits a sample
  text(36, 'data');
  view.setUint32(40, samples.length * 2, true);
  samples.forEach((v, i) => view.setInt16(44 + i * 2, Math.round(Math.max(-1, Math.min(1, v)) * 32767), true));
  return bytes;
}
