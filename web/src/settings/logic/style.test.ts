import { describe, expect, it } from 'vitest';
import { edgesOf } from './style';

describe('the edges of a stored style', () => {
  it.each([
    ['["top","bottom"]', ['top', 'bottom']],
    ['["top","top"]', ['top']],
    ['["left","diagonal",3,"left","right"]', ['left', 'right']],
    ['[]', []],
    ['not json', []],
    ['{"top":1}', []],
  ])('%s reads as %j', (text, edges) => {
    expect(edgesOf(text)).toEqual(edges);
  });
});
