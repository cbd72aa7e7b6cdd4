// The error-tracking client, in its own chunk. It captures uncaught errors and unhandled
// rejections only: no breadcrumbs (they would carry console text, clicked labels and what was
// typed), no sessions, no user data; envelopes go to the back end, which forwards them.

import { createTransport, globalHandlersIntegration, init } from '@sentry/browser';
import type { ErrorReportingConfig } from '$lib/logic/types';
import type { Ipc } from './ipc';

const encoder = new TextEncoder();

export function startReportingClient(config: ErrorReportingConfig, ipc: Ipc): void {
  init({
    dsn: config.dsn,
    release: config.release,
    environment: config.environment,
    dataCollection: {
      userInfo: false,
      cookies: false,
      httpHeaders: false,
      httpBodies: [],
      urlQueryParams: false,
      stackFrameVariables: false
    },
    defaultIntegrations: false,
    integrations: [globalHandlersIntegration({ onerror: true, onunhandledrejection: true })],
    maxBreadcrumbs: 0,
    beforeBreadcrumb: () => null,
    sendClientReports: false,
    beforeSend(event) {
      event.user = { ...event.user, ip_address: '0.0.0.0' };
      return event;
    },
    transport: (options) =>
      createTransport(options, async (request) => {
        const bytes = typeof request.body === 'string' ? encoder.encode(request.body) : request.body;
        await ipc.invokeBytes('report_interface_errors', bytes);
        return { statusCode: 200 };
      })
  });
}
