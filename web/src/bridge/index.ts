export { isDesktop, hasEngine } from './environment';
export { invoke, type CommandArgs } from './invoke';
export { listen, emit, type EventCallback, type Unlisten, type EventTransport } from './events';
export { uploadBlob, type BlobInfo } from './blob';
export { downloadBlob } from './download';
export { EngineError, refusalKind } from './http';
