// The schedule builder's model: three simple modes and the five-field cron text they stand for.

export type ScheduleMode = 'every' | 'daily' | 'advanced';

export interface Schedule {
  mode: ScheduleMode;
  /** Every N minutes. */
  every: number | null;
  /** Daily at hour:minute; an emptied field is null. */
  hour: number | null;
  minute: number | null;
  /** The advanced text, as given or typed. */
  advanced: string;
}

const everyForm = /^\*\/(\d+) \* \* \* \*$/;
const dailyForm = /^(\d+) (\d+) \* \* \*$/;

/** Recognises a cron text when the builder opens: "every" and "daily" forms, anything else advanced. */
export function recognise(cron: string): Schedule {
  const every = everyForm.exec(cron);
  const daily = every ? null : dailyForm.exec(cron);
  return {
    mode: every ? 'every' : daily ? 'daily' : 'advanced',
    every: every ? Number(every[1]) : 15,
    minute: daily ? Number(daily[1]) : 0,
    hour: daily ? Number(daily[2]) : 10,
    advanced: cron,
  };
}

/** The cron text a schedule stands for; an emptied field reads "null", which the host then refuses. */
export function produce(s: Schedule): string {
  switch (s.mode) {
    case 'every':
      return `*/${Math.max(1, s.every ?? 0)} * * * *`;
    case 'daily':
      return `${s.minute} ${s.hour} * * *`;
    case 'advanced':
      return s.advanced;
  }
}
