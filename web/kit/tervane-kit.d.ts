// Types of tervane-kit.js, the page's side of the Tervane app's bridge.

export declare const version: string;
/** The largest JPEG shareImage takes, in bytes. */
export declare const MaxImageBytes: 12582912;
/** The largest base64 text of it that the app reads. */
export declare const MaxImageBase64Length: 16777220;
export declare const Modes: readonly ArMode[];

export type KitErrorCode =
  | 'bad-url' | 'bad-argument' | 'bad-colour' | 'bad-index' | 'bad-mode' | 'no-model'
  | 'pieces-need-house' | 'too-large' | 'not-jpeg' | 'unreadable-image';

/** Thrown for what the app would ignore in silence; nothing is posted then. */
export declare class KitError extends Error {
  readonly name: 'KitError';
  readonly code: KitErrorCode;
  constructor(code: KitErrorCode, message: string);
}

/** What the app announces after every page load. */
export interface Capabilities {
  save?: boolean;
  share?: boolean;
  shareImage?: boolean;
  housePieces?: boolean;
  googleSignIn?: boolean;
  platform?: string;
  [other: string]: unknown;
}

export declare function inApp(): boolean;
export declare function capabilities(): Capabilities | null;
/** Each announcement of the app (and at once when it came already). Returns the unsubscribe. */
export declare function onReady(listener: (caps: Capabilities) => void): () => void;
/** The announcement, or null when none came within timeoutMs (3000 by default). */
export declare function ready(timeoutMs?: number): Promise<Capabilities | null>;

/** Each returns true when posted, false outside the app. */
export declare function save(options: { url: string; filename?: string; mime?: string }): boolean;
export declare function share(options?: { url?: string; title?: string }): boolean;
export declare function shareImage(
  source: HTMLCanvasElement | Blob | string,
  options?: { filename?: string; title?: string; quality?: number },
): Promise<boolean>;
export declare function setTheme(color: string): boolean;
export declare function googleSignIn(options?: { next?: string }): boolean;

export type ArMode = 'pieces' | 'house-real' | 'house-mini';
export interface ArModel { url: string; name?: string }
/** Where the user stands in a room of the house, in plan coordinates. */
export interface ArRoom { name: string; x: number; z: number }
/** A movable piece of the house: the model holds its geometry as a child named "piece:" + id. */
export interface ArHousePiece {
  id: string;
  name?: string;
  x: number;
  z: number;
  rotation?: number;
  /** minX, minZ, maxX, maxZ of its room. */
  room: [number, number, number, number];
  w: number;
  d: number;
}
export interface ArLinkOptions {
  models: Array<ArModel | string>;
  index?: number;
  mode?: ArMode;
  rooms?: ArRoom[];
  pieces?: ArHousePiece[];
}
export declare function arLink(options: ArLinkOptions): string;
/** Opens AR mode on the link; false outside the app. */
export declare function openAr(options: ArLinkOptions): boolean;

/** A piece the user moved, in plan coordinates. */
export interface ArMovedPiece { id: string; x: number; z: number; rotation: number }
export declare function onArMoved(listener: (items: ArMovedPiece[], event: CustomEvent) => void): () => void;
