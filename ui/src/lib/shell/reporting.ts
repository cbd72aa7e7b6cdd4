// Optional error reporting of the page. The client is a chunk of its own, fetched only when the
// back end answers with a configuration: without one nothing of it is ever loaded.

import type { ErrorReportingConfig } from '$lib/logic/types';
import { shellIpc, type Ipc } from './ipc';

export type ReportingClientLoader = () => Promise<{
  startReportingClient(config: ErrorReportingConfig, ipc: Ipc): void;
}>;

const loadClient: ReportingClientLoader = () => import('./reportingClient');

/** Called once when the page starts, not awaited; every failure ends it silently. */
export function startErrorReporting(ipc: Ipc = shellIpc, load: ReportingClientLoader = loadClient): Promise<void> {
  return (async () => {
    const config = await ipc.invoke<ErrorReportingConfig | null>('error_reporting_config', {});
    if (config === null || typeof config !== 'object') return;
    const client = await load();
    client.startReportingClient(config, ipc);
  })().catch(() => {});
}
