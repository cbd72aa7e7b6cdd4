import { describe, expect, it } from 'vitest';
import type { ErrorReportingConfig } from '$lib/logic/types';
import type { Ipc } from './ipc';
import { startErrorReporting } from './reporting';

function ipcAnswering(answer: () => Promise<unknown>) {
  const calls: string[] = [];
  const ipc: Ipc = {
    invoke: <T>(cmd: string) => {
      calls.push(cmd);
      return answer() as Promise<T>;
    },
    invokeBytes: <T>(cmd: string) => {
      calls.push(cmd);
      return Promise.resolve(null as T);
    },
    listen: () => Promise.resolve(() => {})
  };
  return { ipc, calls };
}

describe('startErrorReporting', () => {
  it('loads nothing when reporting is not configured', async () => {
    const { ipc, calls } = ipcAnswering(() => Promise.resolve(null));
    let loads = 0;
    await startErrorReporting(ipc, async () => {
      loads++;
      return { startReportingClient() {} };
    });
    expect(calls).toEqual(['error_reporting_config']);
    expect(loads).toBe(0);
  });

  it('ends silently when the configuration call or the loading fails', async () => {
    const failing = ipcAnswering(() => Promise.reject({ code: 'storage', message: 'x' }));
    await expect(startErrorReporting(failing.ipc, () => Promise.reject(new Error('no')))).resolves.toBeUndefined();
    const configured = ipcAnswering(() => Promise.resolve({ dsn: 'd', release: 'r', environment: 'e' }));
    await expect(
      startErrorReporting(configured.ipc, () => Promise.reject(new Error('chunk failed')))
    ).resolves.toBeUndefined();
  });

  it('starts the client with the configuration it was given', async () => {
    const config = { dsn: 'https://k@127.0.0.1/1', release: '1.0.0', environment: 'production' };
    const { ipc } = ipcAnswering(() => Promise.resolve(config));
    const started: ErrorReportingConfig[] = [];
    await startErrorReporting(ipc, async () => ({
      startReportingClient: (given: ErrorReportingConfig) => started.push(given)
    }));
    expect(started).toEqual([config]);
  });
});
